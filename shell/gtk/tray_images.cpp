#include "tray_images.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "gobject_ptr.hpp"

namespace shell::gtk {

Status check_image(const Image& image) {
  if (image.width == 0 || image.height == 0) return Error{"the image has no pixels"};
  if (image.width > ImageLimits::max_side || image.height > ImageLimits::max_side) {
    return Error{"the image is larger than " + std::to_string(ImageLimits::max_side) +
                 " pixels on a side"};
  }
  const std::size_t expected = std::size_t{image.width} * image.height * 4;
  if (image.rgba.size() != expected) {
    return Error{"the image holds " + std::to_string(image.rgba.size()) + " bytes, not the " +
                 std::to_string(expected) + " of " + std::to_string(image.width) + "x" +
                 std::to_string(image.height) + " RGBA pixels"};
  }
  return Status::ok();
}

std::vector<std::uint8_t> argb32_pixels(const Image& image) {
  std::vector<std::uint8_t> argb(image.rgba.size());
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    argb[i] = image.rgba[i + 3];
    argb[i + 1] = image.rgba[i];
    argb[i + 2] = image.rgba[i + 1];
    argb[i + 3] = image.rgba[i + 2];
  }
  return argb;
}

Result<std::vector<std::uint8_t>> png_bytes(const Image& image) {
  if (Status checked = check_image(image); !checked) return checked.error();
  // The pixbuf only borrows the pixels for the time of the encoding.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr));
  if (!pixbuf) return Error{"the image cannot be encoded"};
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* raw_error = nullptr;
  const bool saved =
      gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &raw_error, nullptr) != FALSE;
  GErrorPtr error(raw_error);
  GCharPtr owned(buffer);
  if (!saved) {
    return Error{std::string("the image cannot be encoded as PNG: ") +
                 (error ? error->message : "unknown error")};
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(owned.get());
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace shell::gtk
