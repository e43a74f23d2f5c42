#pragma once

#include "shell/app.hpp"

namespace corvel {

// Start-up and run: hooks installed, the record built on the configuration thread, the
// application built and run. Gives how the run ended.
shell::RunOutcome start(shell::Builder builder);

}  // namespace corvel
