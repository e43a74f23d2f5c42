#include "shell/backend/window_fit.hpp"

#include <algorithm>

namespace shell {
namespace {

// One dimension: the largest client length that fits, the minimum clamped to it, and the wanted
// length between the two.
struct Fitted {
  int length;
  int minimum;
};

Fitted fit(int wanted, int minimum, int frame, int available) {
  const int largest = std::max(1, available - frame);
  const int smallest = std::min(std::max(0, minimum), largest);
  return {std::clamp(wanted, smallest, largest), smallest};
}

}  // namespace

FittedWindow fit_to_work_area(Extent wanted, Extent minimum, Extent frame, WorkArea work) {
  // A work area of nothing (no monitor known) changes nothing.
  if (work.width <= 0 || work.height <= 0) {
    return {{std::max(wanted.width, minimum.width), std::max(wanted.height, minimum.height)},
            minimum};
  }
  const Fitted width = fit(wanted.width, minimum.width, frame.width, work.width);
  const Fitted height = fit(wanted.height, minimum.height, frame.height, work.height);
  return {{width.length, height.length}, {width.minimum, height.minimum}};
}

Position centred_in(WorkArea work, Extent outer) {
  return {work.x + std::max(0, (work.width - outer.width) / 2),
          work.y + std::max(0, (work.height - outer.height) / 2)};
}

}  // namespace shell
