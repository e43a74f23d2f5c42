// Sizes of the Win32 backend's windows: the record gives them in logical pixels, which a window
// scales by its DPI.
#include "window_size.hpp"

#include <cmath>

namespace shell::win32 {

// USER_DEFAULT_SCREEN_DPI is 96, the scale at which one logical pixel is one physical pixel.
// lround rounds halves away from zero: 101 at 144 dpi is 151.5 and gives 152.
int scaled(double logical, UINT dpi) {
  return static_cast<int>(
      std::lround(logical * static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI));
}

}  // namespace shell::win32
