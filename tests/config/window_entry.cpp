// A window entry for the configuration's compile-time checks, compiled alone by the tests and never
// built into a program. REFUSED_FIELD and REFUSED_VALUE, when given, set one field of an otherwise
// default entry.
#include "shell/window_checks.hpp"

namespace {

constexpr shell::WindowEntry entry() {
  shell::WindowEntry entry;
#if defined(REFUSED_FIELD)
  entry.REFUSED_FIELD = REFUSED_VALUE;
#endif
  return entry;
}

}  // namespace

template struct shell::CheckedWindow<entry>;
