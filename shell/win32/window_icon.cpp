/*
 * Copies the record's RGBA bytes into an Image and makes the icon handle from that; a failure of
 * either step returns under the same leading words.
 */
#include "window_icon.hpp"

#include "images.hpp"

namespace shell::win32 {

Result<UniqueIcon> make_window_icon(const WindowIcon& icon) {
  auto image = Image::from_rgba(WindowIcon::size, WindowIcon::size,
                                std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end()));
  if (!image) return errors::because("cannot make the window icon", image.error());
  auto made = make_icon(*image);
  if (!made) return errors::because("cannot make the window icon", made.error());
  return made;
}

}  // namespace shell::win32
