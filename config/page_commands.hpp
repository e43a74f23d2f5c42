// The program's page command table: the capability in config/capability.json resolved against the
// permission manifests in config/permissions/ when the program is built.
#pragma once

#include "shell/page_command_table.hpp"

namespace corvel {

// Constant data with static storage; the reference stays valid until the process ends.
const shell::PageCommandTable& page_command_table();

}  // namespace corvel
