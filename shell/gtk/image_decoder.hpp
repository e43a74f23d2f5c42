// Encoded images (PNG, JPEG, ICO) to straight RGBA with gdk-pixbuf, refusing any image over
// ImageLimits as soon as its header tells its size, before a pixel is decoded.
#pragma once

#include <cstdint>
#include <span>

#include "shell/image.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

Result<Image> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace shell::gtk
