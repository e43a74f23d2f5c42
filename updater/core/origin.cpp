/*
 * Checks https addresses and cuts them down to their origin, which same_origin compares and
 * loggable_address prints with the path. What origin_of refuses has no origin, so two such
 * addresses never count as the same.
 */
#include "origin.hpp"

namespace corvel::update {

namespace {

constexpr std::string_view scheme = "https://";

bool is_authority_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == ':' || c == '[' || c == ']';
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
  if (url.size() <= scheme.size() || url.size() > 2048) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return std::nullopt;
  }
  for (char c : url) {
    if (c <= 0x20 || c > 0x7e || c == '\\') return std::nullopt;
  }
  const std::string_view rest = url.substr(scheme.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.front() == ':') return std::nullopt;
  std::string origin(scheme);
  for (char c : authority) {
    // An @ is not in the set, so an address with a user name stops here.
    if (!is_authority_character(c)) return std::nullopt;
    origin += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return origin;
}

bool same_origin(std::string_view a, std::string_view b) {
  const auto origin_a = origin_of(a);
  const auto origin_b = origin_of(b);
  // The texts are compared as they stand, so a host with :443 and the same host without a port
  // differ.
  return origin_a && origin_b && *origin_a == *origin_b;
}

std::string loggable_address(std::string_view url) {
  const auto origin = origin_of(url);
  if (!origin) return "(an address that is not https)";
  // origin_of changes letter case but not length, so its size is also where the path begins in
  // `url`.
  std::string_view rest = url.substr(origin->size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  return *origin + std::string(rest);
}

}  // namespace corvel::update
