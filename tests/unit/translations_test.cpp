// The shell's own texts in the user's language: the catalogues as the Windows program carries
// them, read in place, and the pages of the core in the chosen language.
#include "shell/backend/translations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiled_catalogues.hpp"
#include "shell/backend/load_error_page.hpp"

namespace shell {
// Declared by hand for the byte-order test, which takes the first entry and expects the German
// texts from it, so the list must not be empty and must begin with German.
std::span<const CompiledCatalogue> big_endian_catalogues();
}

namespace {

using shell::CatalogueTranslator;
using shell::MessageCatalog;

TEST(Translations, FillReplacesNamedPlaceholdersOnly) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"{product} cannot connect", "Corvel cannot connect"},
      {"{count} of {count}", "7 of 7"},
      {"{unknown} stays", "{unknown} stays"},
      {"an { open brace", "an { open brace"},
      {"{}", "{}"},
      {"", ""},
      // A value is put in as it is, never read again for placeholders.
      {"{server}", "{product}"},
  };
  for (const Case& c : cases) {
    // The value for server looks like a placeholder itself: a second pass over the result would
    // turn it into Corvel, and that case would fail.
    EXPECT_EQ(shell::fill(c.text, {{"product", "Corvel"}, {"count", "7"}, {"server", "{product}"}}),
              c.expected)
        << c.text;
  }
}

TEST(Translations, CataloguesAreReadInEitherByteOrder) {
  // Begin and end come from separate calls, so this relies on compiled_catalogues() giving the
  // same storage both times. The search is by language, so the order of the list does not matter.
  const auto little = std::find_if(shell::compiled_catalogues().begin(),
                                   shell::compiled_catalogues().end(),
                                   [](const auto& catalogue) { return catalogue.language == "de"; });
  ASSERT_NE(little, shell::compiled_catalogues().end());
  for (const shell::CompiledCatalogue& compiled :
       {*little, shell::big_endian_catalogues().front()}) {
    auto catalogue = MessageCatalog::read(compiled.bytes);
    ASSERT_TRUE(catalogue) << catalogue.error_text();
    EXPECT_EQ(catalogue->find("Try again"), "Erneut versuchen");
    EXPECT_EQ(catalogue->find("{product} cannot connect"),
              "{product} kann keine Verbindung herstellen");
    EXPECT_EQ(catalogue->find("not a text of the shell"), std::nullopt);
    EXPECT_EQ(catalogue->find(""), std::nullopt) << "the header is no translation";
  }
}

TEST(Translations, ADamagedCatalogueIsRefusedNotRead) {
  const auto& german = *std::find_if(
      shell::compiled_catalogues().begin(), shell::compiled_catalogues().end(),
      [](const auto& catalogue) { return catalogue.language == "de"; });
  const std::vector<std::uint8_t> whole(german.bytes.begin(), german.bytes.end());
  // Starts from a fresh copy of the whole catalogue on each call, so a case holds only its own
  // damage.
  auto damaged = [&](auto change) {
    std::vector<std::uint8_t> bytes = whole;
    change(bytes);
    return bytes;
  };
  // Writes the low byte first, matching the little-endian German catalogue: 0x20000 becomes 00 00
  // 02 00. at() throws if the position lies past the end.
  auto set_word = [](std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
      bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  // The large values test the bounds checks: 0xfffffff0 plus 16 is 0 in 32 bits, so a sum that
  // wraps could make a bad offset look in range. Dropping just the final byte must be refused too.
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},
      damaged([](auto& bytes) { bytes.resize(20); }),
      damaged([](auto& bytes) { bytes[0] ^= 1; }),                              // magic
      damaged([&](auto& bytes) { set_word(bytes, 4, 0x20000); }),               // revision
      damaged([&](auto& bytes) { set_word(bytes, 8, 0x10000000); }),            // count
      damaged([&](auto& bytes) { set_word(bytes, 12, 0xfffffff0); }),           // table
      damaged([&](auto& bytes) { bytes.resize(bytes.size() - 1); }),            // last NUL
      damaged([&](auto& bytes) { set_word(bytes, 28 + 8 + 4, 0xffffff00); }),  // a string
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(MessageCatalog::read(cases[i])) << i;
  }
}

// The tags are tried in the user's order, and a regional tag matches its base language: de-AT
// gives de. pt-BR has no match, so es-MX decides. en-GB ends the search with English although
// de-DE follows, and a list with no match, or an empty one, gives English too.
TEST(Translations, TheFirstOfTheUsersLanguagesWithACatalogueIsUsed) {
  struct Case {
    std::vector<std::string> tags;
    const char* language;
    const char* try_again;
  };
  const Case cases[] = {
      {{"de-DE", "en-US"}, "de", "Erneut versuchen"},
      {{"de-AT"}, "de", "Erneut versuchen"},
      {{"fr-CA", "de-DE"}, "fr", "Réessayer"},
      {{"pt-BR", "es-MX"}, "es", "Reintentar"},
      {{"en-GB", "de-DE"}, "en", "Try again"},
      {{"ja-JP"}, "en", "Try again"},
      {{}, "en", "Try again"},
  };
  for (const Case& c : cases) {
    const CatalogueTranslator translator(shell::compiled_catalogues(), c.tags);
    EXPECT_EQ(translator.language(), c.language) << c.tags.size();
    EXPECT_EQ(translator.translate("Try again"), c.try_again) << c.language;
  }
}

TEST(Translations, TheErrorPageSpeaksTheUsersLanguageAndStillEscapes) {
  const CatalogueTranslator german(shell::compiled_catalogues(), {"de-DE"});
  const shell::Url app = *shell::Url::parse("https://app.example.com/");
  // For an unreachable server the sentence names host and port only; the path, here with markup in
  // it, is left out of it.
  const std::string page = shell::load_error_page(
      {shell::LoadFailureKind::unreachable, "https://app.example.com:8443/<b>", "refused"}, app,
      "Corvel", german);
  for (const char* part : {"<html lang=\"de\">", "<h1>Corvel kann keine Verbindung herstellen</h1>",
                           "Der Server <strong>app.example.com:8443</strong> ist nicht erreichbar.",
                           ">Erneut versuchen</button>"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
  }
  // This kind shows the full address, whose quote and angle brackets could end an attribute and
  // open a tag unless they are written as entities.
  const std::string other = shell::load_error_page(
      {shell::LoadFailureKind::other, "https://a.example/\"><img src=x>", ""}, app, "Corvel",
      german);
  // Searches the whole page, so the raw tag must not turn up outside the sentence checked next
  // either.
  EXPECT_EQ(other.find("<img"), std::string::npos) << other;
  EXPECT_NE(other.find("Die Seite <strong>https://a.example/&quot;&gt;&lt;img src=x&gt;</strong> "
                       "konnte nicht geladen werden."),
            std::string::npos)
      << other;
  const std::string crash = shell::crash_page(app, "Corvel", german);
  EXPECT_NE(crash.find("<h1>Corvel wurde unerwartet beendet</h1>"), std::string::npos) << crash;
  EXPECT_NE(crash.find(">Neu laden</button>"), std::string::npos) << crash;
}

}  // namespace
