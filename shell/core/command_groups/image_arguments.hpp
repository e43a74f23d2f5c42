// Images as pages pass them: the rid of an image the page made, straight RGBA pixels with their
// size, or the bytes of an encoded file. What is read here is an Image, checked as it is made.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "resource_table.hpp"
#include "shell/image.hpp"
#include "typed_arguments.hpp"

namespace shell {

// An image the page made.
struct ImageResource final : Resource {
  static constexpr std::string_view what = "an image";
  explicit ImageResource(Image held) : image(std::move(held)) {}
  Image image;
};

// An array of byte values (whole numbers from 0 to 255), at most `max_size` of them; the bridge
// may have kept a big one as bytes already.
Result<std::vector<std::uint8_t>> read_byte_array(std::string_view command, const char* name,
                                                  const nlohmann::json& value,
                                                  std::size_t max_size);
// Straight RGBA pixels as the page sent them ({rgba, width, height} of `pixels`); the claimed
// size is judged before a byte is read.
Result<Image> read_pixels(std::string_view command, const nlohmann::json& pixels);
// The image argument `name`: the rid of an image of the page or {rgba, width, height}.
Result<Image> read_image(const ArgumentSource& from, const char* name);

// An image argument that may be null (none).
template <>
struct ArgumentReader<std::optional<Image>> : PlainReader<std::optional<Image>> {
  static Result<std::optional<Image>> read(const ArgumentSource& from, const char* name) {
    if (from.arguments().value(name).is_null()) return std::optional<Image>{};
    auto image = read_image(from, name);
    if (!image) return image.error();
    return std::optional<Image>{std::move(*image)};
  }
};

}  // namespace shell
