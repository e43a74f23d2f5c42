// Images the shell holds for a page (menu item icons, tray icons): straight RGBA, 8 bits per
// channel, rows top to bottom, 4 * width bytes per row, no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shell {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const Image&, const Image&) = default;
};

// What the shell takes from a page. Decoders read an image's size from its header and refuse it
// before they decode a single pixel when it is over these limits, so a small file that claims
// a huge picture costs nothing.
struct ImageLimits {
  static constexpr std::uint32_t max_side = 8192;
  static constexpr std::uint64_t max_pixels = 16 * 1024 * 1024;
  static constexpr std::size_t max_encoded_bytes = 32 * 1024 * 1024;
};

}  // namespace shell
