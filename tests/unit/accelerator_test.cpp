/*
 * Checks how shortcut text is read and written back. Text goes through parse_accelerator, the
 * result through accelerator_label, and the label through the parser once more. Refused text is
 * checked by its exact error wording, so a reworded error has to be changed here too.
 */
#include "shell/accelerator.hpp"

#include <gtest/gtest.h>

namespace shell {
namespace {

struct Readable {
  const char* text;
  const char* label;  // how it reads back
};

TEST(Accelerator, ReadsModifiersAndKeysInAnyCase) {
  const Readable cases[] = {
      {"CmdOrCtrl+Shift+S", "Ctrl+Shift+S"},
      {"commandorcontrol+s", "Ctrl+S"},
      {"Control+Alt+Delete", "Ctrl+Alt+Delete"},
      {"alt+f4", "Alt+F4"},
      {"F24", "F24"},
      {"Shift+Option+PageDown", "Alt+Shift+PgDn"},
      {"Super+Space", "Super+Space"},
      {"Ctrl+Plus", "Ctrl+Plus"},
      {"Ctrl++", "Ctrl+Plus"},
      {"Ctrl+=", "Ctrl+="},
      {"Ctrl+[", "Ctrl+["},
      {"Meta+7", "Super+7"},
      {"Esc", "Esc"},
      {"Return", "Enter"},
      {"ArrowLeft", "Left"},
  };
  for (const auto& [text, label] : cases) {
    auto read = parse_accelerator(text);
    // Stops the test on a refusal, since the next line dereferences the result.
    ASSERT_TRUE(read) << text << ": " << read.error_text();
    EXPECT_EQ(accelerator_label(*read), label) << text;
    // What the label says reads back as the same shortcut.
    auto again = parse_accelerator(accelerator_label(*read));
    ASSERT_TRUE(again) << label;
    // Compares the parsed shortcuts and not their texts, which may differ: "Shift+Option+PageDown"
    // comes back as "Alt+Shift+PgDn".
    EXPECT_EQ(*again, *read) << text;
  }
}

TEST(Accelerator, KeepsModifiersApart) {
  auto read = parse_accelerator("Ctrl+Shift+Alt+Super+K");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->ctrl && read->shift && read->alt && read->super);
  EXPECT_EQ(read->kind, Accelerator::KeyKind::character);
  EXPECT_EQ(read->character, 'K');
}

TEST(Accelerator, RefusesWhatIsNotOneShortcut) {
  // A trailing "++" names the plus key, so "Ctrl++" is accepted above, but "Ctrl++S" leaves an
  // empty part between its two pluses. F0 and F25 lie outside the function keys, of which F24 is
  // read above, and a leading zero makes F05 unknown.
  const std::pair<const char*, const char*> cases[] = {
      {"", "an accelerator cannot be empty"},
      {"Ctrl+Shift", "accelerator \"Ctrl+Shift\" names no key"},
      {"Ctrl+", "accelerator \"Ctrl+\" has an empty part"},
      {"Ctrl++S", "accelerator \"Ctrl++S\" has an empty part"},
      {"A+B", "accelerator \"A+B\" has more than one key"},
      {"Ctrl+Hyper", "unknown key \"Hyper\""},
      {"F0", "unknown key \"F0\""},
      {"F25", "unknown key \"F25\""},
      {"F05", "unknown key \"F05\""},
      {"Ctrl+ S", "unknown key \" S\""},
      {"Ctrl+\xc3\xa9", "unknown key \"\xc3\xa9\""},
      // Letter case is ASCII-only: a dotted capital I is not "i".
      {"\xc4\xb0nsert", "unknown key \"\xc4\xb0nsert\""},
  };
  for (const auto& [text, error] : cases) {
    auto read = parse_accelerator(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error_text(), error) << text;
  }
}

}  // namespace
}  // namespace shell
