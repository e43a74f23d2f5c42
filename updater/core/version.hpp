// Release versions as the updater compares them: three numbers, major.minor.patch, nothing else.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvel::update {

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  friend auto operator<=>(const Version&, const Version&) = default;
};

// "1.2.3" with numbers of up to nine digits and no leading zeros; nothing else is a version.
std::optional<Version> parse_version(std::string_view text);
std::string to_string(const Version& version);

}  // namespace corvel::update
