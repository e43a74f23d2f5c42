// The answers to pages' permission requests as the profile keeps them, JSON text:
// {"origin": {"kind": "allow" | "block"}}.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace shell::gtk {

// Per origin, per kind: allowed (true) or blocked.
using PermissionAnswers = std::map<std::string, std::map<std::string, bool>>;

// The answers in `text`. Text that is not JSON or not an object holds none; anything else in it
// than "allow" or "block" two objects deep is passed over, and where a key comes twice the last
// one counts, as in a JSON object.
PermissionAnswers read_permission_answers(std::string_view text);

// The text of `answers`, indented, ending with a new line.
std::string write_permission_answers(const PermissionAnswers& answers);

}  // namespace shell::gtk
