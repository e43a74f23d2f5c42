// The user's interface languages as language tags for the webview.
#include "shell/backend/ui_languages.hpp"

#include <gtest/gtest.h>

namespace {

TEST(LanguageTags, ComeFromLocaleNamesInOrderWithoutRepeats) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> tags;
  };
  const Case cases[] = {
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de-DE", "de"}},
      {{"C.UTF-8", "C"}, {"en-US"}},
      {{"POSIX"}, {"en-US"}},
      {{}, {"en-US"}},
      {{"pt_BR.utf8", "pt_BR", "pt", "fr_FR@euro", "fr"}, {"pt-BR", "pt", "fr-FR", "fr"}},
      {{"sr_RS@latin", "sr_RS", "sr@latin", "sr"}, {"sr-RS", "sr"}},
      {{"es_419.UTF-8", "es_419", "es"}, {"es-419", "es"}},
      {{"ast_ES.UTF-8", "ast"}, {"ast-ES", "ast"}},
      {{"EN_us"}, {"en-US"}},
      {{"fr_CA", "fr_FR", "fr_CA", "fr"}, {"fr-CA", "fr-FR", "fr"}},
      // A region that is neither two letters nor three digits is left off.
      {{"de_DEU", "de_", "de_1"}, {"de"}},
      // Names that are no language.
      {{"english", "x", "", "12_AB", ".UTF-8", "C", "de_AT"}, {"de-AT"}},
      {{"english", "x", "", "12_AB", ".UTF-8"}, {"en-US"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::language_tags(c.names), c.tags)
        << (c.names.empty() ? std::string() : c.names.front());
  }
}

}  // namespace
