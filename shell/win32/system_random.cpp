/*
 * Fills the caller's buffer with random bytes, asking ProcessPrng first and turning to
 * BCryptGenRandom when the library, its export or the call itself fails. The second way starts
 * again from the first byte, so nothing a failed first attempt wrote is relied on.
 */
#include "system_random.hpp"

#include <windows.h>
// After <windows.h>, whose types it needs.
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "handles.hpp"

namespace shell::win32 {
namespace {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

bool fill_from_process_prng(std::span<std::uint8_t> out) {
  // The search flag limits the lookup to System32, so a library of the same name beside the
  // program is not loaded.
  UniqueModule module(
      LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!module) return false;
  FARPROC found = GetProcAddress(module.get(), "ProcessPrng");
  if (found == nullptr) return false;
  // Through void(*)(): the one function pointer type that converts to any other without a
  // warning.
  auto process_prng = reinterpret_cast<ProcessPrngFunction>(reinterpret_cast<void (*)()>(found));
  return process_prng(out.data(), out.size()) != FALSE;
}

}  // namespace

Status fill_system_random(std::span<std::uint8_t> out) {
  if (fill_from_process_prng(out)) return Status::ok();
  std::size_t filled = 0;
  while (filled < out.size()) {
    // BCryptGenRandom takes a 32-bit length: a 5 GiB buffer is filled with 4294967295 bytes first
    // and 1073741825 in a second round.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, ULONG_MAX));
    NTSTATUS status =
        BCryptGenRandom(nullptr, out.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char code[16];
      std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(status));
      return errors::platform(std::string("BCryptGenRandom failed with status ") + code);
    }
    filled += chunk;
  }
  return Status::ok();
}

}  // namespace shell::win32
