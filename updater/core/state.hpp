// The updater's own small state, kept in a file beside the install:
//
//   corvel-update-state 1
//   install-id <32 hexadecimal digits>
//   last-check <seconds since 1970, UTC>
//   highest-seen <version>
//
// The platform writes it atomically (a new file, then a rename over the old one).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "checked.hpp"
#include "version.hpp"

namespace corvel::update {

inline constexpr std::int64_t check_interval_seconds = 24 * 60 * 60;

struct State {
  std::array<std::uint8_t, 16> install_id{};  // random, made once per install
  std::int64_t last_check = 0;                // when a manifest was last read; 0: never
  Version highest_seen;
};

Checked<State> read_state(std::string_view text);
std::string write_state(const State& state);

// Whether a check is due: a day after the last one, or at once when the clock went back.
bool check_due(const State& state, std::int64_t now);

}  // namespace corvel::update
