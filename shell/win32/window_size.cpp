// How big a window is: its DPI, the frame around its client area, the work area of its monitor,
// and the client size it is given, never larger than that work area (window_fit), nor its minimum.
#include "window_size.hpp"

#include <cmath>

#include "win32_window.hpp"

namespace shell::win32 {

// USER_DEFAULT_SCREEN_DPI is 96, the scale at which one logical pixel is one physical pixel.
// lround rounds halves away from zero: 101 at 144 dpi is 151.5 and gives 152.
int scaled(double logical, UINT dpi) {
  return static_cast<int>(
      std::lround(logical * static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI));
}

UINT Win32Window::dpi() const {
  UINT dpi = GetDpiForWindow(window_.get());
  // GetDpiForWindow gives 0 for an invalid handle; the default keeps scaled() from turning each
  // length into 0.
  return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

Extent Win32Window::frame() const {
  HWND handle = window_.get();
  // Growing an empty client rectangle leaves just the frame. Left and top come out negative, so
  // the extents are differences, not right and bottom alone.
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE)),
                           GetMenu(handle) != nullptr,
                           static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE)), dpi());
  return {frame.right - frame.left, frame.bottom - frame.top};
}

WorkArea Win32Window::work_area() const {
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless cbSize is set before the call.
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(window_.get(), MONITOR_DEFAULTTONEAREST), &monitor)) {
    return {};
  }
  const RECT& work = monitor.rcWork;
  return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

Extent Win32Window::minimum_client() const {
  // An unset minimum becomes 0, which asks for nothing on that axis.
  const UINT dpi_now = dpi();
  return {entry_.min_width ? scaled(*entry_.min_width, dpi_now) : 0,
          entry_.min_height ? scaled(*entry_.min_height, dpi_now) : 0};
}

void Win32Window::size_client(int width, int height, bool centre) {
  const Extent around = frame();
  const WorkArea work = work_area();
  const FittedWindow fitted = fit_to_work_area({width, height}, minimum_client(), around, work);
  // SetWindowPos takes the outer size, so the frame is added back to the fitted client size.
  const Extent outer{fitted.client.width + around.width, fitted.client.height + around.height};
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  Position at;
  if (centre) {
    at = centred_in(work, outer);
  } else {
    // With SWP_NOMOVE the position is ignored, so `at` may keep its default.
    flags |= SWP_NOMOVE;
  }
  SetWindowPos(window_.get(), nullptr, at.x, at.y, outer.width, outer.height, flags);
}

// Writes just the limits the entry sets; the other fields of `info` keep the values they came
// with.
void Win32Window::min_max_info(MINMAXINFO& info) const {
  HWND handle = window_.get();
  const UINT dpi_now = dpi();
  const auto frame_for = [&](double width, double height) {
    RECT frame{0, 0, scaled(width, dpi_now), scaled(height, dpi_now)};
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE)),
                             GetMenu(handle) != nullptr,
                             static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE)), dpi_now);
    return POINT{frame.right - frame.left, frame.bottom - frame.top};
  };
  // The limits are the client area's, in logical pixels; the minimum never exceeds the work area.
  if (entry_.min_width || entry_.min_height) {
    const Extent around = frame();
    // Only the fitted minimum is used here, so the requested client size can be empty.
    const Extent minimum = fit_to_work_area({0, 0}, minimum_client(), around, work_area()).minimum;
    if (entry_.min_width) info.ptMinTrackSize.x = minimum.width + around.width;
    if (entry_.min_height) info.ptMinTrackSize.y = minimum.height + around.height;
  }
  if (entry_.max_width || entry_.max_height) {
    // An unset maximum stands as 0 to complete the rectangle; its axis is not copied below.
    POINT maximum = frame_for(entry_.max_width.value_or(0), entry_.max_height.value_or(0));
    if (entry_.max_width) info.ptMaxTrackSize.x = maximum.x;
    if (entry_.max_height) info.ptMaxTrackSize.y = maximum.y;
  }
}

}  // namespace shell::win32
