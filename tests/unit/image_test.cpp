// An Image is made only through Image::from_rgba, which holds it to ImageLimits: what a backend
// is handed has at least one pixel, is within the limits and has exactly its pixels' bytes.
#include "shell/image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::Image;
using shell::ImageLimits;

TEST(Image, FromRgbaRefusesWhatNoBackendCouldShow) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;
    std::string error;
  };
  const Case cases[] = {
      {0, 0, 0, "an image has at least one pixel"},
      {0, 1, 0, "an image has at least one pixel"},
      {8193, 1, 8193 * 4, "an image of 8193 x 1 pixels is over the limit of 8192 pixels a side"},
      {1, 8193, 8193 * 4, "an image of 1 x 8193 pixels is over the limit of 8192 pixels a side"},
      {8192, 4097, 0, "an image of 8192 x 4097 pixels is over the limit of 16777216 pixels"},
      {2, 2, 4, "rgba holds 4 bytes; an image of 2 x 2 pixels needs 16 (4 a pixel)"},
      {1, 1, 5, "rgba holds 5 bytes; an image of 1 x 1 pixels needs 4 (4 a pixel)"},
  };
  for (const Case& c : cases) {
    auto made = Image::from_rgba(c.width, c.height, std::vector<std::uint8_t>(c.bytes, 9));
    ASSERT_FALSE(made) << c.error;
    EXPECT_EQ(made.error_text(), c.error);
    EXPECT_EQ(made.error().kind, shell::ErrorKind::invalid_argument) << c.error;
  }
}

TEST(Image, FromRgbaKeepsThePixelsAtTheLimits) {
  auto made = Image::from_rgba(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(made) << made.error_text();
  EXPECT_EQ(made->width(), 2u);
  EXPECT_EQ(made->height(), 1u);
  EXPECT_EQ(made->rgba(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  // The largest picture taken: 4096 x 4096 pixels, and a side of 8192.
  EXPECT_TRUE(Image::from_rgba(4096, 4096, std::vector<std::uint8_t>(4096u * 4096 * 4)));
  EXPECT_TRUE(Image::check(8192, 2048, std::uint64_t{8192} * 2048 * 4));
  EXPECT_TRUE(ImageLimits::fits(8192, 2048));
  EXPECT_FALSE(ImageLimits::fits(8192, 2049));
  EXPECT_FALSE(ImageLimits::fits(0, 1));
}

}  // namespace
