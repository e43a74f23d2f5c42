// Label and URL patterns: "*" stands for any run of characters, "?" for exactly one character
// (a whole UTF-8 sequence); every other byte stands for itself. The pattern must cover the whole
// text, and case matters.
#pragma once

#include <string_view>

namespace shell {

bool glob_match(std::string_view pattern, std::string_view text) noexcept;

}  // namespace shell
