// The shell's own texts (its bars, its dialogs, its error and crash pages) in the user's
// language. Never a text a page receives: answers, refusals and events keep their words.
//
// On Linux a backend translates through the system's gettext, from the catalogues the package
// installs; elsewhere through the same catalogues compiled into the program and read here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.hpp"

namespace shell {

class Translator {
 public:
  virtual ~Translator() = default;
  // `text` in the user's language, or `text` itself when it has no translation there.
  virtual std::string translate(std::string_view text) const = 0;
  // The language of the translations, as a language tag ("de"); "en" for the texts as written.
  virtual std::string language() const = 0;
};

// The texts as written.
class Untranslated final : public Translator {
 public:
  std::string translate(std::string_view text) const override { return std::string(text); }
  std::string language() const override { return "en"; }
};

// `text` with each "{name}" of `values` replaced by its value; other braces are kept.
std::string fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// A compiled GNU message catalogue (a .mo file, either byte order), read in place: the bytes
// must outlive it. Plural forms and contexts are not looked up.
class MessageCatalog {
 public:
  static Result<MessageCatalog> read(std::span<const std::uint8_t> bytes);
  // The translation of `original`, if the catalogue has a non-empty one.
  std::optional<std::string_view> find(std::string_view original) const;

 private:
  MessageCatalog() = default;
  std::string_view string_at(std::uint32_t table, std::uint32_t index) const;
  std::uint32_t word(std::size_t offset) const;

  std::span<const std::uint8_t> bytes_;
  bool swapped_ = false;
  std::uint32_t count_ = 0;
  std::uint32_t originals_ = 0;
  std::uint32_t translations_ = 0;
};

// A catalogue compiled into the program: its language ("de", "pt_BR") and its .mo bytes.
struct CompiledCatalogue {
  std::string_view language;
  std::span<const std::uint8_t> bytes;
};

// Translates with the catalogue of the first of the user's languages (language tags, most
// preferred first: "de-DE" takes a catalogue "de_DE", else "de") that has one.
class CatalogueTranslator final : public Translator {
 public:
  CatalogueTranslator(std::span<const CompiledCatalogue> catalogues,
                      const std::vector<std::string>& language_tags);
  std::string translate(std::string_view text) const override;
  std::string language() const override;

 private:
  std::optional<MessageCatalog> catalogue_;
  std::string language_ = "en";
};

}  // namespace shell
