// An Image is made only through Image::from_rgba, which holds it to ImageLimits: what a backend
// is handed has at least one pixel, is within the limits and has exactly its pixels' bytes.
#include "shell/image.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_groups/image_arguments.hpp"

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

// A byte argument is held to its limit exactly, whether the bridge read it as numbers or kept it
// as bytes: the limit itself is taken, one byte more is refused.
TEST(Image, ByteArgumentsAreHeldToTheirLimitAtItsEdge) {
  struct Case {
    const char* what;
    bool as_bytes;
    std::size_t count;
    std::size_t limit;
    bool taken;
  };
  const Case cases[] = {
      {"numbers at the limit", false, 3, 3, true},
      {"numbers one over the limit", false, 4, 3, false},
      {"bytes at the limit", true, 3, 3, true},
      {"bytes one over the limit", true, 4, 3, false},
      {"encoded file at its limit", true, ImageLimits::max_encoded_bytes,
       ImageLimits::max_encoded_bytes, true},
      {"encoded file one over its limit", true, ImageLimits::max_encoded_bytes + 1,
       ImageLimits::max_encoded_bytes, false},
      {"empty", false, 0, 0, true},
      {"one byte over a limit of none", true, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> bytes(c.count, 200);
    const nlohmann::json value = c.as_bytes ? nlohmann::json::binary(bytes) : nlohmann::json(bytes);
    auto read = shell::read_byte_array("from_bytes", "bytes", value, c.limit);
    if (c.taken) {
      ASSERT_TRUE(read) << read.error_text();
      EXPECT_EQ(*read, bytes);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error_text(), "argument bytes of command from_bytes holds " +
                                       std::to_string(c.count) + " bytes, over the limit of " +
                                       std::to_string(c.limit));
      EXPECT_EQ(read.error().kind, shell::ErrorKind::invalid_argument);
    }
  }
}

}  // namespace
