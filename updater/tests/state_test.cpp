// The state file: what the updater writes, reads back, and refuses.
#include "state.hpp"

#include <gtest/gtest.h>

namespace corvel::update {
namespace {

TEST(UpdateState, WritesAndReadsBack) {
  State state;
  for (std::size_t i = 0; i < state.install_id.size(); ++i) {
    // Steps of 17 give 00, 11, 22 up to ff (15 * 17 = 255), so each byte differs and a wrong order
    // would show in the text.
    state.install_id[i] = static_cast<std::uint8_t>(i * 17);
  }
  state.last_check = 1798903800;
  state.highest_seen = {0, 3, 1};
  const std::string text = write_state(state);
  // Compared as a whole because the installed updater has to read files an earlier one wrote:
  // names, order and line ends are all fixed here.
  EXPECT_EQ(text,
            "corvel-update-state 1\ninstall-id 00112233445566778899aabbccddeeff\n"
            "last-check 1798903800\nhighest-seen 0.3.1\n");
  auto read = read_state(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->install_id, state.install_id);
  EXPECT_EQ(read->last_check, state.last_check);
  EXPECT_EQ(read->highest_seen, state.highest_seen);
}

TEST(UpdateState, ReadsLinesOfALaterUpdaterAndWindowsLineEnds) {
  // The "channel" line is unknown to this reader and is skipped, so going back to an older updater
  // does not lose the state. Upper-case digits are taken as well.
  auto read = read_state(
      "corvel-update-state 1\r\ninstall-id 00112233445566778899AABBCCDDEEFF\r\nchannel beta\r\n"
      "last-check 0\r\nhighest-seen 1.0.0\r\n");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->install_id[15], 0xff);
  EXPECT_EQ(read->highest_seen, (Version{1, 0, 0}));
}

TEST(UpdateState, RefusesADamagedFile) {
  const std::string id = "install-id 00112233445566778899aabbccddeeff\n";
  struct Case {
    std::string text;
    const char* error;
  };
  // Each text spoils one thing. A damaged file is not fatal: the updater notes the error in its
  // log and starts a new state with a new id.
  const Case cases[] = {
      {"", "is empty"},
      {"corvel-update-state 2\n" + id + "last-check 0\nhighest-seen 0.1.0\n", "does not start"},
      {"corvel-update-state 1\n" + id + "highest-seen 0.1.0\n", "lacks a line"},
      {"corvel-update-state 1\ninstall-id 0011\nlast-check 0\nhighest-seen 0.1.0\n",
       "install-id is not 32"},
      {"corvel-update-state 1\n" + id + "last-check -5\nhighest-seen 0.1.0\n", "last-check is not"},
      {"corvel-update-state 1\n" + id + "last-check 0\nhighest-seen 0.1\n", "highest-seen is not"},
  };
  for (const auto& c : cases) {
    auto read = read_state(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
  }
}

TEST(UpdateState, ChecksOnceADay) {
  State state;
  state.last_check = 1798903800;
  EXPECT_FALSE(check_due(state, state.last_check));
  // The limit itself counts as due: one second less than the interval is too early, the full
  // interval is enough.
  EXPECT_FALSE(check_due(state, state.last_check + check_interval_seconds - 1));
  EXPECT_TRUE(check_due(state, state.last_check + check_interval_seconds));
  EXPECT_TRUE(check_due(state, state.last_check - 1));  // the clock went back
  // A new state has no check behind it, so a first run goes ahead at once.
  EXPECT_TRUE(check_due(State{}, 1798903800));
}

}  // namespace
}  // namespace corvel::update
