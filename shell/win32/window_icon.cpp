#include "window_icon.hpp"

#include <array>
#include <cstdint>

#include "text.hpp"

namespace shell::win32 {

Result<UniqueIcon> make_window_icon(const WindowIcon& icon) {
  constexpr int size = WindowIcon::size;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = size;
  header.bV5Height = -size;  // rows top to bottom, as in the record
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;

  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  UniqueGdiObject color(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                         DIB_RGB_COLORS, &bits, nullptr, 0));
  ReleaseDC(nullptr, screen);
  if (!color || bits == nullptr) return Error{"cannot make the window icon: " + last_error_text()};
  // Each pixel as Windows stores it: blue, green, red, alpha (straight, not premultiplied).
  auto* pixels = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    pixels[i + 0] = icon.rgba[i + 2];
    pixels[i + 1] = icon.rgba[i + 1];
    pixels[i + 2] = icon.rgba[i + 0];
    pixels[i + 3] = icon.rgba[i + 3];
  }
  // The alpha channel decides; the mask is all zeros (one bit a pixel, rows of 16-bit words).
  const std::array<std::uint8_t, size * 2> clear_mask{};
  UniqueGdiObject mask(CreateBitmap(size, size, 1, 1, clear_mask.data()));
  if (!mask) return Error{"cannot make the window icon: " + last_error_text()};

  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = static_cast<HBITMAP>(mask.get());
  info.hbmColor = static_cast<HBITMAP>(color.get());
  UniqueIcon made(CreateIconIndirect(&info));  // copies both bitmaps
  if (!made) return Error{"cannot make the window icon: " + last_error_text()};
  return made;
}

}  // namespace shell::win32
