/*
 * Turns system locale names into language tags, keeping the caller's order. language_tags sends
 * each name through tag_of, skips empty results and repeats, and falls back to one default tag, so
 * its result is never empty.
 */
#include "shell/backend/ui_languages.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace shell {
namespace {

// True for empty text as well, so callers test the length too.
bool letters(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); });
}

bool digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "ll[_RR][.codeset][@modifier]" -> "ll[-RR]"; empty for what is no language.
std::string tag_of(std::string_view name) {
  // "de_DE.UTF-8@euro" is cut to "de_DE"; without either mark the whole name stays.
  name = name.substr(0, name.find_first_of(".@"));
  std::string_view language = name.substr(0, name.find('_'));
  // The length test drops "C" and "POSIX".
  if (language.size() < 2 || language.size() > 3 || !letters(language)) return {};
  std::string tag;
  for (char c : language) tag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (language.size() == name.size()) return tag;

  std::string_view region = name.substr(language.size() + 1);
  bool country = region.size() == 2 && letters(region);
  bool area = region.size() == 3 && digits(region);
  // An unusable region costs only itself: "es_419" gives "es-419", but "en_X" gives "en".
  if (!country && !area) return tag;
  tag += '-';
  for (char c : region) tag += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tag;
}

}  // namespace

std::vector<std::string> language_tags(const std::vector<std::string>& locale_names) {
  std::vector<std::string> tags;
  for (const std::string& name : locale_names) {
    std::string tag = tag_of(name);
    // Compared after normalising, so "en_US.UTF-8" and "EN_us" yield one "en-US".
    if (tag.empty() || std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
    tags.push_back(std::move(tag));
  }
  if (tags.empty()) tags.emplace_back("en-US");
  return tags;
}

}  // namespace shell
