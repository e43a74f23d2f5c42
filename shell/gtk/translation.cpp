/*
 * Looks texts up in the shell's own gettext domain, which the constructor of GettextTranslator
 * must have bound first.
 */
#include "translation.hpp"

#include <libintl.h>

namespace shell::gtk {

const char* tr(const char* text) { return dgettext(SHELL_TEXT_DOMAIN, text); }

const char* ntr(const char* one, const char* many, unsigned long count) {
  return dngettext(SHELL_TEXT_DOMAIN, one, many, count);
}

GettextTranslator::GettextTranslator() {
  bindtextdomain(SHELL_TEXT_DOMAIN, SHELL_LOCALE_DIR);
  bind_textdomain_codeset(SHELL_TEXT_DOMAIN, "UTF-8");
}

std::string GettextTranslator::translate(std::string_view text) const {
  return tr(std::string(text).c_str());
}

std::string GettextTranslator::language() const {
  // The catalogue in use names its language in its header (the translation of "").
  const std::string header = dgettext(SHELL_TEXT_DOMAIN, "");
  const std::string field = "\nLanguage: ";
  const std::size_t at = ("\n" + header).find(field);
  if (at == std::string::npos) return "en";
  // at counts from the added newline, so it equals the index of the field in header itself. With
  // "Language: pt_BR" at the very start, at is 0, begin is 10 and the result is "pt-BR".
  const std::size_t begin = at + field.size() - 1;
  std::string language = header.substr(begin, header.find('\n', begin) - begin);
  for (char& c : language) {
    if (c == '_') c = '-';
  }
  return language.empty() ? "en" : language;
}

}  // namespace shell::gtk
