// The configuration record of Corvel desktop, built from constant data at start-up.
#pragma once

#include "shell/app.hpp"

namespace corvel {

// The record, its package information and the page command table. Fails only when a compiled-in
// address does not parse, a defect of the build found before any window exists.
shell::Result<shell::Context> make_context();

shell::Result<shell::AppConfig> make_app_config();
shell::PackageInfo make_package_info();

}  // namespace corvel
