#include "image_arguments.hpp"

#include <cmath>
#include <string>

namespace shell {
namespace {

Error bytes_expected(std::string_view command, const char* name) {
  return errors::invalid_argument(command, name, "an array of numbers from 0 to 255");
}

// The items of an array of bytes, as JSON numbers or as the bridge's bytes.
std::size_t byte_count(const nlohmann::json& value) {
  // size() of a binary JSON value is 1 whatever it holds, so the bytes must be counted on the
  // binary itself.
  return value.is_binary() ? value.get_binary().size() : value.size();
}

}  // namespace

Result<std::vector<std::uint8_t>> read_byte_array(std::string_view command, const char* name,
                                                  const nlohmann::json& value,
                                                  std::size_t max_size) {
  if (value.is_null()) return errors::missing_argument(command, name);
  if (!value.is_array() && !value.is_binary()) return bytes_expected(command, name);
  // Checked before anything is copied or reserved; a count equal to the limit passes.
  if (byte_count(value) > max_size) {
    return Error{ErrorKind::invalid_argument,
                 "argument " + std::string(name) + " of command " + std::string(command) +
                     " holds " + std::to_string(byte_count(value)) + " bytes, over the limit of " +
                     std::to_string(max_size)};
  }
  // The bridge keeps a big argument of bytes as bytes (the image group declares which).
  if (value.is_binary()) return std::vector<std::uint8_t>(value.get_binary());
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& byte : value) {
    if (!byte.is_number()) return bytes_expected(command, name);
    // Read as a double so that 255 and 255.0 are treated alike. 256, -1 and 0.5 are refused before
    // the cast, which would otherwise change them silently.
    const double number = byte.get<double>();
    if (number < 0 || number > 255 || std::floor(number) != number) {
      return bytes_expected(command, name);
    }
    bytes.push_back(static_cast<std::uint8_t>(number));
  }
  return bytes;
}

Result<Image> read_pixels(std::string_view command, const nlohmann::json& pixels) {
  const Arguments read(command, pixels);
  auto width = read.uint32("width");
  if (!width) return width.error();
  auto height = read.uint32("height");
  if (!height) return height.error();
  // The size first: a page that claims a huge picture is refused before its bytes are read.
  if (Status fits = Image::check_size(*width, *height); !fits) return fits.error();
  const nlohmann::json& rgba = read.value("rgba");
  if (rgba.is_null()) return read.missing("rgba");
  if (!rgba.is_array() && !rgba.is_binary()) return bytes_expected(command, "rgba");
  if (Status fits = Image::check(*width, *height, byte_count(rgba)); !fits) return fits.error();
  // The limit passed is the array's own count, so it never triggers here; the count has already
  // been checked against width and height.
  auto bytes = read_byte_array(command, "rgba", rgba, byte_count(rgba));
  if (!bytes) return bytes.error();
  return Image::from_rgba(*width, *height, std::move(*bytes));
}

Result<Image> read_image(const ArgumentSource& from, const char* name) {
  const nlohmann::json& value = from.arguments().value(name);
  if (value.is_object()) return read_pixels(from.call.command, value);
  // Tried just to give an error that names both accepted forms; a missing argument ends here too.
  // read_resource then reads the id itself.
  if (!from.arguments().uint32(name)) {
    return errors::invalid_argument(from.call.command, name,
                                    "the rid of an image or {rgba, width, height}");
  }
  auto image = read_resource<ImageResource>(from, name);
  if (!image) return image.error();
  return (*image)->image;
}

}  // namespace shell
