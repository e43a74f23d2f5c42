/*
 * Supplies the shell's texts in the user's language. A CatalogueTranslator picks one compiled
 * catalogue from the preferred language tags, and MessageCatalog::read checks that catalogue in
 * full before a look-up touches it. Look-ups then search the sorted originals by halves and return
 * views into the catalogue's bytes, which must outlive the translator. A text without a
 * translation comes back as written. Placeholders such as "{product}" are filled separately, after
 * translation, so that the look-up sees the text with its placeholder.
 */
#include "shell/backend/translations.hpp"

#include <algorithm>

#include "shell/backend/platform.hpp"

namespace shell {

const Translator& Platform::translator() const {
  // A static object, so the returned reference stays valid after the call.
  static const Untranslated as_written;
  return as_written;
}

// Goes through the text once, so braces inside an inserted value are not expanded. With "Back to
// {product}", open is 8 and close is 16; the eight characters before the brace are copied, then
// the value, and at becomes 17, the end.
std::string fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    // With duplicate names the first entry wins.
    const auto value = std::find_if(values.begin(), values.end(),
                                    [name](const auto& entry) { return entry.first == name; });
    out.append(text.substr(at, open - at));
    if (value != values.end()) {
      out.append(value->second);
    } else {
      // An unknown name stays in the text, braces included.
      out.append(text.substr(open, close - open + 1));
    }
    at = close + 1;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

namespace {

constexpr std::uint32_t mo_magic = 0x950412de;

// Puts the word together byte by byte, so neither the host's byte order nor the alignment matters.
// The caller makes sure that four bytes follow offset.
std::uint32_t read_word(std::span<const std::uint8_t> bytes, std::size_t offset, bool swapped) {
  const std::uint32_t little = static_cast<std::uint32_t>(bytes[offset]) |
                               static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                               static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                               static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
  if (!swapped) return little;
  return (little >> 24) | ((little >> 8) & 0xff00u) | ((little << 8) & 0xff0000u) | (little << 24);
}

}  // namespace

std::uint32_t MessageCatalog::word(std::size_t offset) const {
  return read_word(bytes_, offset, swapped_);
}

// An entry is eight bytes, length then offset: index 3 of a table at 28 has its length at 52 and
// its offset at 56. Nothing is checked here; read has done so for each index below count_.
std::string_view MessageCatalog::string_at(std::uint32_t table, std::uint32_t index) const {
  const std::size_t entry = table + std::size_t{index} * 8;
  const std::uint32_t length = word(entry);
  const std::uint32_t offset = word(entry + 4);
  return {reinterpret_cast<const char*>(bytes_.data()) + offset, length};
}

Result<MessageCatalog> MessageCatalog::read(std::span<const std::uint8_t> bytes) {
  const Error damaged{ErrorKind::invalid_argument, "not a message catalogue"};
  // Lets the header words below, the last at offset 16, be read without further checks.
  if (bytes.size() < 28) return damaged;
  MessageCatalog catalogue;
  catalogue.bytes_ = bytes;
  if (read_word(bytes, 0, false) == mo_magic) {
    catalogue.swapped_ = false;
  } else if (read_word(bytes, 0, true) == mo_magic) {
    catalogue.swapped_ = true;
  } else {
    return damaged;
  }
  // Only the upper half, the major revision, must be zero; a minor revision is accepted.
  if ((catalogue.word(4) >> 16) != 0) {
    return Error{ErrorKind::unsupported, "a message catalogue of an unknown revision"};
  }
  catalogue.count_ = catalogue.word(8);
  catalogue.originals_ = catalogue.word(12);
  catalogue.translations_ = catalogue.word(16);
  // Every table entry and every string it points at, with its terminating NUL, lies within the
  // bytes; nothing read later can go past them.
  for (const std::uint32_t table : {catalogue.originals_, catalogue.translations_}) {
    // Dividing avoids the overflow that count times 8 could cause. With 100 bytes and a table at
    // 28, at most 9 entries fit.
    if (table > bytes.size() || (bytes.size() - table) / 8 < catalogue.count_) return damaged;
    for (std::uint32_t i = 0; i < catalogue.count_; ++i) {
      // Held in 64 bits so that the sum of two 32-bit values cannot wrap past the check.
      const std::uint64_t length = catalogue.word(table + std::size_t{i} * 8);
      const std::uint64_t offset = catalogue.word(table + std::size_t{i} * 8 + 4);
      if (offset + length >= bytes.size() || bytes[offset + length] != 0) return damaged;
    }
  }
  // Looked up by halves: the originals must be in order.
  for (std::uint32_t i = 1; i < catalogue.count_; ++i) {
    // Strictly ascending, so duplicates are refused too.
    if (!(catalogue.string_at(catalogue.originals_, i - 1) <
          catalogue.string_at(catalogue.originals_, i))) {
      return damaged;
    }
  }
  return catalogue;
}

std::optional<std::string_view> MessageCatalog::find(std::string_view original) const {
  if (original.empty()) return std::nullopt;  // the catalogue's header
  // The match, if there is one, lies in [low, high).
  std::uint32_t low = 0, high = count_;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    const std::string_view here = string_at(originals_, middle);
    if (here == original) {
      const std::string_view translation = string_at(translations_, middle);
      // An empty translation counts as none, so the caller shows the original.
      if (translation.empty()) return std::nullopt;
      return translation;
    }
    if (here < original) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

// Tags are tried in order of preference, each in full and then by language alone: "pt-BR" looks
// for "pt_BR", then "pt".
CatalogueTranslator::CatalogueTranslator(std::span<const CompiledCatalogue> catalogues,
                                         const std::vector<std::string>& language_tags) {
  auto compiled = [&](std::string_view language) -> const CompiledCatalogue* {
    for (const CompiledCatalogue& catalogue : catalogues) {
      if (catalogue.language == language) return &catalogue;
    }
    return nullptr;
  };
  for (const std::string& tag : language_tags) {
    std::string name = tag;
    std::replace(name.begin(), name.end(), '-', '_');
    const std::string language = name.substr(0, name.find('_'));
    // Ends the search even if a later tag has a catalogue: "en-GB" before "de" gives English.
    if (language == "en") return;  // the texts as written
    for (const std::string& candidate : {name, language}) {
      const CompiledCatalogue* found = compiled(candidate);
      if (found == nullptr) continue;
      Result<MessageCatalog> read = MessageCatalog::read(found->bytes);
      // A catalogue that cannot be read is passed over for the next candidate.
      if (!read) continue;
      catalogue_.emplace(std::move(*read));
      language_ = candidate;
      // Back to the hyphenated form, which the shell's pages put in their lang attribute.
      std::replace(language_.begin(), language_.end(), '_', '-');
      return;
    }
  }
}

std::string CatalogueTranslator::translate(std::string_view text) const {
  if (catalogue_) {
    if (const auto found = catalogue_->find(text)) return std::string(*found);
  }
  return std::string(text);
}

std::string CatalogueTranslator::language() const { return language_; }

}  // namespace shell
