// Sizes of the Win32 backend's windows: the record gives them in logical pixels, which a window
// scales by its DPI.
#pragma once

#include <windows.h>

namespace shell::win32 {

// `logical` pixels in physical ones at `dpi`.
int scaled(double logical, UINT dpi);

}  // namespace shell::win32
