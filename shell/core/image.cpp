/*
 * Guards the making of an image from raw RGBA bytes. Image::from_rgba runs check, which runs
 * check_size first, and the first failure goes back to the caller with its own message. An Image
 * built here therefore has sides and an area within ImageLimits and exactly four bytes for each
 * pixel.
 */
#include "shell/image.hpp"

#include <string>

namespace shell {

Status Image::check_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) {
    return Error{ErrorKind::invalid_argument, "an image has at least one pixel"};
  }
  const std::string size =
      "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width > ImageLimits::max_side || height > ImageLimits::max_side) {
    return Error{
        ErrorKind::invalid_argument,
        size + " is over the limit of " + std::to_string(ImageLimits::max_side) + " pixels a side"};
  }
  // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0 and pass.
  if (std::uint64_t{width} * height > ImageLimits::max_pixels) {
    return Error{
        ErrorKind::invalid_argument,
        size + " is over the limit of " + std::to_string(ImageLimits::max_pixels) + " pixels"};
  }
  return Status::ok();
}

Status Image::check(std::uint32_t width, std::uint32_t height, std::uint64_t byte_count) {
  if (Status fits = check_size(width, height); !fits) return fits;
  // 2 x 3 pixels need 24 bytes; a longer buffer is refused just as a shorter one is.
  const std::uint64_t needed = std::uint64_t{width} * height * 4;
  if (byte_count != needed) {
    return Error{ErrorKind::invalid_argument,
                 "rgba holds " + std::to_string(byte_count) + " bytes; an image of " +
                     std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
                     std::to_string(needed) + " (4 a pixel)"};
  }
  return Status::ok();
}

Result<Image> Image::from_rgba(std::uint32_t width, std::uint32_t height,
                               std::vector<std::uint8_t> rgba) {
  if (Status fits = check(width, height, rgba.size()); !fits) return fits.error();
  return Image(width, height, std::move(rgba));
}

}  // namespace shell
