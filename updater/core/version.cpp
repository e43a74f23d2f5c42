/*
 * Reads and writes version texts; parse_version takes three numbers off the front with
 * take_number, which shortens the view it is given, and requires a dot between them.
 */
#include "version.hpp"

namespace corvel::update {

namespace {

// Reads one number from the front of `text`, leaving the rest.
std::optional<std::uint32_t> take_number(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Nine digits give at most 999999999, which fits in 32 bits. A lone 0 is a number, 01 is not.
  if (digits == 0 || digits > 9 || (digits > 1 && text[0] == '0')) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  text.remove_prefix(digits);
  return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version version;
  std::uint32_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    auto number = take_number(text);
    if (!number) return std::nullopt;
    *parts[i] = *number;
  }
  // Anything left over is refused, as in 1.2.3-beta or 1.2.3.4.
  if (!text.empty()) return std::nullopt;
  return version;
}

std::string to_string(const Version& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

}  // namespace corvel::update
