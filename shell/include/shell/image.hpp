// Images the shell holds for a page (menu item icons, tray icons): straight RGBA, 8 bits per
// channel, rows top to bottom, 4 * width bytes per row, no padding. An Image is made only through
// Image::from_rgba, which checks it against ImageLimits: whoever holds one may trust it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/result.hpp"

namespace shell {

// What the shell takes from a page. Decoders read an image's size from its header and refuse it
// before they decode a single pixel when it is over these limits, so a small file that claims
// a huge picture costs nothing.
struct ImageLimits {
  static constexpr std::uint32_t max_side = 8192;
  static constexpr std::uint64_t max_pixels = 16 * 1024 * 1024;
  static constexpr std::size_t max_encoded_bytes = 32 * 1024 * 1024;

  // Whether a picture of that size is within the limits (and has a pixel at all).
  static constexpr bool fits(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= max_side && height <= max_side &&
           width * height <= max_pixels;
  }
};

class Image {
 public:
  // An image of `rgba` (4 * width * height bytes). Refuses one that has no pixel, is over
  // ImageLimits or whose bytes do not match its size.
  static Result<Image> from_rgba(std::uint32_t width, std::uint32_t height,
                                 std::vector<std::uint8_t> rgba);
  // What from_rgba judges, from the size and the number of bytes alone: for a caller that checks
  // a claimed picture before it reads its pixels. check_size judges the size alone.
  static Status check(std::uint32_t width, std::uint32_t height, std::uint64_t byte_count);
  static Status check_size(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }

  friend bool operator==(const Image&, const Image&) = default;

 private:
  Image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
      : width_(width), height_(height), rgba_(std::move(rgba)) {}

  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> rgba_;
};

}  // namespace shell
