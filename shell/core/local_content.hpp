// The shell's own local-content origin (it serves no packaged content for this program).
#pragma once

#include <string_view>

namespace shell {

inline constexpr std::string_view local_content_host = "corvel.localhost";

}  // namespace shell
