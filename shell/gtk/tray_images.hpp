// The forms in which desktop panels take the images of tray icons and of their menu items.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/image.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

// The pixels as ARGB32 in network byte order (A, R, G, B bytes, alpha not premultiplied), the
// form of a StatusNotifierItem's pixmaps.
std::vector<std::uint8_t> argb32_pixels(const Image& image);

// The image as a PNG file, the form of a dbusmenu item's icon-data.
Result<std::vector<std::uint8_t>> png_bytes(const Image& image);

}  // namespace shell::gtk
