/*
 * Checks the Z85 text form in both directions: fixed pairs of bytes and text must match when
 * encoded and when decoded, malformed input must give a failed result, and pseudo-random 16-byte
 * keys must come back unchanged.
 */
#include "z85.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

struct Vector {
  std::vector<std::uint8_t> bytes;
  std::string text;
};

TEST(Z85, EncodesKnownVectors) {
  const std::vector<Vector> vectors = {
      {{}, ""},
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
      {{0x00, 0x00, 0x00, 0x00}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
      {{0x8E, 0x0B, 0xDD, 0x69, 0x76, 0x28, 0xB9, 0x1D, 0x8F, 0x24, 0x55,
        0x87, 0xEE, 0x95, 0xC5, 0xB0, 0x4D, 0x48, 0x96, 0x3F, 0x79, 0x25,
        0x98, 0x77, 0xB4, 0x9C, 0xD9, 0x06, 0x3A, 0xEA, 0xD3, 0xB7},
       "JTKVSB%%)wK0E.X)V>+}o?pNmC{O&4W4b!Ni{Lh6"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(shell::z85_encode(bytes), text);
    EXPECT_EQ(shell::z85_decode(text), bytes);
  }
}

TEST(Z85, RejectsLengthsAndCharactersOutsideTheForm) {
  const std::vector<std::uint8_t> three = {1, 2, 3};
  EXPECT_FALSE(shell::z85_encode(three));
  EXPECT_FALSE(shell::z85_decode("0000"));    // not a multiple of five
  EXPECT_FALSE(shell::z85_decode("0000\""));  // quote is not in the alphabet
  EXPECT_FALSE(shell::z85_decode("%nSc1"));   // above 2^32 - 1
}

TEST(Z85, SixteenRandomBytesRoundTripAsTwentyCharacters) {
  // The fixed seed draws the same 200 keys on each run, so a failure can be repeated.
  std::mt19937 generator(12345);
  for (int run = 0; run < 200; ++run) {
    std::vector<std::uint8_t> key(16);
    for (auto& byte : key) byte = static_cast<std::uint8_t>(generator());
    auto text = shell::z85_encode(key);
    ASSERT_TRUE(text);
    // Four bytes become five characters, so 16 bytes give 16 / 4 * 5 = 20.
    EXPECT_EQ(text->size(), 20u);
    // Without these characters the text can stand inside a quoted string unescaped.
    EXPECT_EQ(text->find_first_of("\"'\\ \n"), std::string::npos);
    EXPECT_EQ(shell::z85_decode(*text), key);
  }
}

}  // namespace
