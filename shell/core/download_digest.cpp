/*
 * Picks one SHA-256 or SHA-512 digest from a header's comma-separated key=:base64: members,
 * skipping a member that does not parse instead of rejecting the header.
 */
#include "shell/backend/download_digest.hpp"

namespace shell {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  for (char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      ++padding;
    } else if (!letter || padding > 0) {
      // A letter after padding fails: "ab=c" is refused, "abc=" passes.
      return false;
    }
  }
  return padding <= 2;
}

}  // namespace

std::optional<BodyDigest> body_digest(std::string_view header) {
  std::optional<BodyDigest> found;
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    const std::string_view member = trim(header.substr(0, comma));
    // Moved on before the checks below, so their continue cannot repeat a member.
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    // The first '=' ends the key; base64 padding stays in the value.
    const std::size_t equals = member.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim(member.substr(0, equals));
    std::string_view value = trim(member.substr(equals + 1));
    // Parameters (";...") are not part of the value.
    value = trim(value.substr(0, value.find(';')));
    // The size test keeps a lone ":" from counting as both delimiters.
    if (value.size() < 2 || value.front() != ':' || value.back() != ':') continue;
    value = value.substr(1, value.size() - 2);
    if (!is_base64(value) || (key != "sha-256" && key != "sha-512")) continue;
    // Of repeated sha-256 members the first stays; a sha-512 replaces whatever was found, even an
    // earlier sha-512.
    if (!found || key == "sha-512") found = BodyDigest{std::string(key), std::string(value)};
  }
  return found;
}

}  // namespace shell
