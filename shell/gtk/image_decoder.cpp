/*
 * Turns an encoded image into RGBA pixels, four bytes each, or an error saying why it could not.
 * decode_image checks the encoded size, picks a decoder from the leading bytes and feeds the file
 * to a GdkPixbufLoader in pieces. The size-prepared handler runs inside those calls and reports
 * through a Header on decode_image's stack, which is how too large an image ends the feeding. The
 * pixels are copied out only once the loader is closed and its errors are sorted.
 */
#include "image_decoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "gobject_ptr.hpp"
#include "native_errors.hpp"

namespace shell::gtk {
namespace {

// Fed a little at a time, so that a refusal stops the work early.
constexpr std::size_t chunk = 16 * 1024;

struct Header {
  int width = 0;
  int height = 0;
  bool over = false;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* header = static_cast<Header*>(data);
  header->width = width;
  header->height = height;
  if (width <= 0 || height <= 0 ||
      !ImageLimits::fits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
    header->over = true;
    // A size of nothing makes the decoder give up before it allocates or decodes any pixel.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

std::string over_text(const Header& header) {
  return "an image of " + std::to_string(header.width) + " x " + std::to_string(header.height) +
         " pixels is over the limit of " + std::to_string(ImageLimits::max_side) +
         " pixels a side and " + std::to_string(ImageLimits::max_pixels) + " pixels";
}

// The decoder for what the file's first bytes say it is; only these three are ever run.
const char* image_type(std::span<const std::uint8_t> bytes) {
  // The length is compared first, so a file shorter than the signature is never read past its end.
  auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "png";
  if (starts({0xFF, 0xD8, 0xFF})) return "jpeg";
  if (starts({0x00, 0x00, 0x01, 0x00})) return "ico";
  return nullptr;
}

}  // namespace

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > ImageLimits::max_encoded_bytes) {
    return Error{ErrorKind::invalid_argument, "the file is over the limit of " +
                                                  std::to_string(ImageLimits::max_encoded_bytes) +
                                                  " bytes"};
  }
  const char* type = image_type(bytes);
  if (type == nullptr) {
    return Error{ErrorKind::invalid_argument, "it is not a PNG, JPEG or ICO image"};
  }
  GError* raw_error = nullptr;
  auto loader =
      GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type(type, &raw_error));
  if (!loader) {
    GErrorPtr error(raw_error);
    return error ? from_gerror(error.get()) : errors::platform("no decoder for this image");
  }
  Header header;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &header);
  bool written = true;
  // A file of 40000 bytes goes in as 16384, 16384 and 7232. There is at least one write, since an
  // empty file matched no signature above.
  for (std::size_t at = 0; at < bytes.size() && written && !header.over; at += chunk) {
    const std::size_t size = std::min(chunk, bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, size, &raw_error) != FALSE;
  }
  // The write error moves to its own owner and raw_error is cleared, because GLib expects an empty
  // error slot for the next call. The close happens even after a failed write: a loader must be
  // closed before its last reference goes.
  GErrorPtr write_error(raw_error);
  raw_error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &raw_error) != FALSE;
  GErrorPtr close_error(raw_error);
  // The header is declared after the loader and so dies before it; no handler may still point to
  // it then.
  g_signal_handlers_disconnect_by_data(loader.get(), &header);
  // This comes first because a size of zero can make the loader fail with an error of its own,
  // which would hide the real reason.
  if (header.over) return Error{ErrorKind::invalid_argument, over_text(header)};
  if (write_error) return from_gerror(write_error.get());
  if (!closed) {
    return close_error ? from_gerror(close_error.get())
                       : Error{ErrorKind::invalid_argument, "the image is incomplete"};
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
    return Error{ErrorKind::invalid_argument, "the image has no pixels this shell can read"};
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  if (channels != 3 && channels != 4) {
    return Error{ErrorKind::invalid_argument, "the image has no pixels this shell can read"};
  }
  // Widened before multiplying, so the product is not computed in int. An RGB image of 3 x 2 has
  // row_bytes 12 and a buffer of 24.
  const auto row_bytes = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> rgba(row_bytes * static_cast<std::size_t>(height));
  // GdkPixbuf keeps straight (not premultiplied) alpha, rows `stride` bytes apart: a row of
  // four channels is already RGBA.
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint8_t* out = rgba.data() + static_cast<std::size_t>(y) * row_bytes;
    if (channels == 4) {
      // Copies row_bytes, not stride, so padding at the end of a source row stays out of the
      // result.
      std::copy_n(row, row_bytes, out);
      continue;
    }
    // Each RGB pixel gains an opaque alpha: 10, 20, 30 becomes 10, 20, 30, 255.
    for (int x = 0; x < width; ++x, row += 3, out += 4) {
      std::copy_n(row, 3, out);
      out[3] = 0xFF;
    }
  }
  return Image::from_rgba(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                          std::move(rgba));
}

}  // namespace shell::gtk
