// The shell's catalogues (po/), compiled into the program that links them.
#pragma once

#include <span>

#include "shell/backend/translations.hpp"

namespace shell {

std::span<const CompiledCatalogue> compiled_catalogues();

}  // namespace shell
