// The shell's own texts in the user's language, through the system's gettext: the catalogues
// the package installs (po/), chosen by the user's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
#pragma once

#include <string>
#include <string_view>

#include "shell/backend/translations.hpp"

namespace shell::gtk {

// `text` in the user's language (or `text` itself).
const char* tr(const char* text);
// The form of `one` or `many` for `count` in the user's language.
const char* ntr(const char* one, const char* many, unsigned long count);

class GettextTranslator final : public Translator {
 public:
  // Binds the shell's catalogues, as UTF-8, before anything is translated.
  GettextTranslator();
  std::string translate(std::string_view text) const override;
  std::string language() const override;
};

}  // namespace shell::gtk
