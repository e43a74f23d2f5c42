/*
 * Converts the updater's state to text and back, and decides when the next check is due.
 * read_state takes the header first and then the key lines in any order, fails on a malformed or
 * missing one, and passes over keys it does not know; write_state writes the form that read_state
 * expects.
 */
#include "state.hpp"

#include "manifest.hpp"

namespace corvel::update {

namespace {

constexpr std::string_view header = "corvel-update-state 1";

std::optional<std::int64_t> parse_seconds(std::string_view text) {
  // Eighteen digits stay below 10^18, which fits in 64 bits, so the sum cannot overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

Checked<State> read_state(std::string_view text) {
  using Result = Checked<State>;
  State state;
  bool has_id = false, has_check = false, has_highest = false;
  std::size_t line_number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline the last line is still read, and the emptied `text` ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line_number++ == 0) {
      if (line != header)
        return Result::failure("the state file does not start with \"" + std::string(header) +
                               "\"");
      continue;
    }
    if (line.empty()) continue;
    const auto space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    const std::string_view value = space == std::string_view::npos ? "" : line.substr(space + 1);
    if (key == "install-id") {
      // A key that comes twice overwrites the first value.
      has_id = parse_hex(value, state.install_id.data(), state.install_id.size());
      if (!has_id)
        return Result::failure("the state file's install-id is not 32 hexadecimal digits");
    } else if (key == "last-check") {
      auto seconds = parse_seconds(value);
      if (!seconds) return Result::failure("the state file's last-check is not a time");
      state.last_check = *seconds;
      has_check = true;
    } else if (key == "highest-seen") {
      auto version = parse_version(value);
      if (!version) return Result::failure("the state file's highest-seen is not a version");
      state.highest_seen = *version;
      has_highest = true;
    }
    // Other lines are a later updater's: left alone.
  }
  if (line_number == 0) return Result::failure("the state file is empty");
  // Each of the three is required: a file without one of them is an error, not a state with a
  // default in its place.
  if (!has_id || !has_check || !has_highest) return Result::failure("the state file lacks a line");
  return state;
}

std::string write_state(const State& state) {
  return std::string(header) + "\ninstall-id " +
         to_hex(state.install_id.data(), state.install_id.size()) + "\nlast-check " +
         std::to_string(state.last_check) + "\nhighest-seen " + to_string(state.highest_seen) +
         "\n";
}

bool check_due(const State& state, std::int64_t now) {
  // Testing first for a clock set back keeps the difference from being negative. With a last check
  // at 1000, 87399 is too early and 87400 is due.
  return now < state.last_check || now - state.last_check >= check_interval_seconds;
}

}  // namespace corvel::update
