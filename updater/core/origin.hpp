// The parts of an https address that the updater compares and logs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvel::update {

// "https://host[:port]", the host in lower case, of an https address whose authority has no
// user name or password and no character outside [A-Za-z0-9.-:[]]; nothing for any other text.
std::optional<std::string> origin_of(std::string_view url);
// Whether both are https addresses of one origin.
bool same_origin(std::string_view a, std::string_view b);
// The address as the log may show it: origin and path, without query or fragment.
std::string loggable_address(std::string_view url);

}  // namespace corvel::update
