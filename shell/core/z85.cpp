/*
 * Converts between bytes and Z85 text one group at a time, through a 32-bit number written as five
 * base-85 digits. Both directions refuse a wrong length before reading, and empty input gives an
 * empty result.
 */
#include "z85.hpp"

#include <array>

namespace shell {
namespace {

constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Built at compile time from the alphabet, with -1 for other characters, because 0 is a real
// digit.
constexpr std::array<int, 256> decoder = [] {
  std::array<int, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  }
  return table;
}();

}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> data) {
  if (data.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                          (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
    char group[5];
    // The remainder yields the last digit first, so the group fills from the back: 86 becomes
    // "00011".
    for (int digit = 4; digit >= 0; --digit) {
      group[digit] = alphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits can exceed 32 bits: "#####" is 4437053124, which must not wrap before the range
    // check below refuses it.
    std::uint64_t value = 0;
    for (std::size_t j = 0; j < 5; ++j) {
      int digit = decoder[static_cast<unsigned char>(text[i + j])];
      if (digit < 0) return std::nullopt;
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xffffffffu) return std::nullopt;
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  return out;
}

}  // namespace shell
