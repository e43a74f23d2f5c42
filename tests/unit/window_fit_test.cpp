// The rule that fits a window to the work area of its monitor.
#include "shell/backend/window_fit.hpp"

#include <gtest/gtest.h>

namespace {

using namespace shell;

TEST(WindowFit, KeepsWhatFitsAndShrinksTheSizeAndTheMinimumToTheWorkArea) {
  const Extent wanted{1280, 820};
  const Extent minimum{900, 600};
  const Extent frame{16, 59};  // borders, title and menu bar
  struct Case {
    const char* name;
    WorkArea work;
    FittedWindow fitted;
  };
  const Case cases[] = {
      {"a large screen", {0, 0, 1920, 1040}, {{1280, 820}, {900, 600}}},
      {"exactly enough", {0, 0, 1296, 879}, {{1280, 820}, {900, 600}}},
      // 1366 x 768 at 125 %: 1093 x 583 logical pixels above the task bar.
      {"a small laptop at 125 %", {0, 0, 1093, 583}, {{1077, 524}, {900, 524}}},
      {"a narrow portrait screen", {0, 0, 800, 1240}, {{784, 820}, {784, 600}}},
      {"smaller than the frame", {0, 0, 10, 10}, {{1, 1}, {1, 1}}},
      {"no monitor known", {0, 0, 0, 0}, {{1280, 820}, {900, 600}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(fit_to_work_area(wanted, minimum, frame, test.work), test.fitted);
  }
  // A wanted size below the minimum grows to it.
  EXPECT_EQ(fit_to_work_area({400, 300}, minimum, frame, {0, 0, 1920, 1040}),
            (FittedWindow{{900, 600}, {900, 600}}));
}

TEST(WindowFit, CentresOnTheWorkAreaAndNeverAboveOrLeftOfIt) {
  EXPECT_EQ(centred_in({0, 40, 1920, 1040}, {1296, 879}), (Position{312, 120}));
  EXPECT_EQ(centred_in({-1280, 0, 1280, 984}, {1296, 879}), (Position{-1280, 52}));
}

}  // namespace
