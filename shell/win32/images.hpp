// Images a page hands the shell, at the border with Windows: decoded with WIC into the shell's
// straight RGBA, and made into what menus and the notification area show (a premultiplied DIB
// section, an icon).
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

#include "handles.hpp"
#include "shell/image.hpp"
#include "shell/result.hpp"

namespace shell::win32 {

// Decodes a PNG, JPEG or ICO file (the largest image of an ICO) with WIC. Needs COM on this
// thread. Refuses an image over ImageLimits from the size its header gives, before decoding it.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

// `image` made smaller, when it is larger, to fit a square of `side` pixels (its proportions kept;
// each pixel the average of those it covers, weighted by their alpha).
Image scaled_to_fit(const Image& image, std::uint32_t side);

// A 32-bit top-down DIB section of `image` with premultiplied alpha, as a menu item's bitmap
// (MENUITEMINFOW::hbmpItem) wants it.
Result<UniqueGdiObject> make_menu_bitmap(const Image& image);

// An icon of `image` at its own size, its alpha channel deciding what shows.
Result<UniqueIcon> make_icon(const Image& image);

}  // namespace shell::win32
