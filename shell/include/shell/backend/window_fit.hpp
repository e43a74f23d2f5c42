// How a window is fitted to the screen it opens on: it never starts larger than the monitor's work
// area (the screen less its task bars and panels), and the smallest size it may be made is never
// larger than the work area either, so every part of the page stays reachable on a small screen.
// The same rule on every backend; each gives its own measures (physical or logical pixels alike).
#pragma once

namespace shell {

struct Extent {
  int width = 0;
  int height = 0;
  bool operator==(const Extent&) const = default;
};

struct WorkArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct FittedWindow {
  Extent client;   // the client area the window opens with
  Extent minimum;  // the smallest client area it may be made
  bool operator==(const FittedWindow&) const = default;
};

// `wanted` and `minimum` are client areas; `frame` is what the window adds around its client area
// (borders, title and menu bar). A wanted size that fits is kept as it is.
FittedWindow fit_to_work_area(Extent wanted, Extent minimum, Extent frame, WorkArea work);

// Where a window of `outer` size sits centred on `work`; never above or left of it.
struct Position {
  int x = 0;
  int y = 0;
  bool operator==(const Position&) const = default;
};
Position centred_in(WorkArea work, Extent outer);

}  // namespace shell
