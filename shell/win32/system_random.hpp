// Random bytes from the operating system's cryptographic source.
#pragma once

#include <cstdint>
#include <span>

#include "shell/result.hpp"

namespace shell::win32 {

// ProcessPrng (bcryptprimitives.dll, loaded when first needed) where the system has it, and
// BCryptGenRandom with the system-preferred generator where it has not; never a weaker source.
Status fill_system_random(std::span<std::uint8_t> out);

}  // namespace shell::win32
