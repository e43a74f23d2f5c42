/*
 * Converts an image's RGBA pixels into the forms tray icons need: ARGB bytes for D-Bus panels, or
 * an encoded PNG. Both functions return new buffers and leave the image unchanged.
 */
#include "tray_images.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "gobject_ptr.hpp"
#include "native_errors.hpp"

namespace shell::gtk {

std::vector<std::uint8_t> argb32_pixels(const Image& image) {
  const std::vector<std::uint8_t>& rgba = image.rgba();
  std::vector<std::uint8_t> argb(rgba.size());
  // Alpha moves from last to first: the RGBA bytes 10, 20, 30, 255 become 255, 10, 20, 30. The
  // bound i + 3 keeps an incomplete last pixel from being read.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  return argb;
}

Result<std::vector<std::uint8_t>> png_bytes(const Image& image) {
  // The pixbuf only borrows the pixels for the time of the encoding.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      image.rgba().data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
      static_cast<int>(image.height()), static_cast<int>(image.width() * 4), nullptr, nullptr));
  if (!pixbuf) return errors::platform("the image cannot be encoded");
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* raw_error = nullptr;
  const bool saved =
      gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &raw_error, nullptr) != FALSE;
  // Error and buffer get their owners before the result is tested, so both are freed on every
  // return.
  GErrorPtr error(raw_error);
  GCharPtr owned(buffer);
  if (!saved) {
    return error ? from_gerror(error.get(), "the image cannot be encoded as PNG")
                 : errors::platform("the image cannot be encoded as PNG: unknown error");
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(owned.get());
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace shell::gtk
