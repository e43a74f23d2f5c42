#include "window_icon.hpp"

#include "images.hpp"

namespace shell::win32 {

Result<UniqueIcon> make_window_icon(const WindowIcon& icon) {
  Image image;
  image.width = WindowIcon::size;
  image.height = WindowIcon::size;
  image.rgba.assign(icon.rgba.begin(), icon.rgba.end());
  auto made = make_icon(image);
  if (!made) return Error{"cannot make the window icon: " + made.error_text()};
  return made;
}

}  // namespace shell::win32
