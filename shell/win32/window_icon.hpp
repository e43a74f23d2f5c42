// The window icon made from the configuration record's 16 x 16 RGBA image.
#pragma once

#include "handles.hpp"
#include "shell/config.hpp"
#include "shell/result.hpp"

namespace shell::win32 {

Result<UniqueIcon> make_window_icon(const WindowIcon& icon);

}  // namespace shell::win32
