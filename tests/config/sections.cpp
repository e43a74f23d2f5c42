// The record's security section and plugin settings for the configuration's compile-time checks,
// compiled alone by the tests and never built into a program. REFUSED_FIELD and REFUSED_VALUE,
// when given, set one setting of otherwise default sections.
#include "section_checks.hpp"

namespace {

constexpr corvel::SectionChoices sections() {
  corvel::SectionChoices sections;
#if defined(REFUSED_FIELD)
  sections.REFUSED_FIELD = REFUSED_VALUE;
#endif
  return sections;
}

}  // namespace

template struct corvel::CheckedSections<sections>;
