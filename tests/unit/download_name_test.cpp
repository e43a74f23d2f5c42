#include "shell/backend/download_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DownloadName, KeepsOnlyAPlainFileNameOfWhatTheServerSuggests) {
  const struct {
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"estimate.pdf", "estimate.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\boot.ini", "boot.ini"},
      {"site photos/roof.jpg", "roof.jpg"},
      {"..", "download"},
      {"", "download"},
      {"  . ", "download"},
      {"dir/", "download"},
      {"a\nb\tc.txt", "a_b_c.txt"},
      {"del\x7f"
       "ete.txt",
       "del_ete.txt"},
      {"report.pdf.", "report.pdf"},
      {"Kostenvoranschlag März.pdf", "Kostenvoranschlag März.pdf"},
      // Broken UTF-8 does not reach the file system: each stray byte becomes "_".
      {"plan\xff\xfe.pdf", "plan__.pdf"},
      {"half \xc3.pdf", "half _.pdf"},
      {"\xed\xa0\x80.txt", "___.txt"},
      {"\xc0\xaf"
       "etc",
       "__etc"},
      // Windows takes these for devices, whatever follows the first dot.
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"Com1 .log", "_Com1 .log"},
      {"lpt9.tar.gz", "_lpt9.tar.gz"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"COM10", "COM10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::download_file_name(c.suggested), c.expected) << c.suggested;
  }
}

TEST(DownloadName, CutsALongNameSoThatTheEnginesFilesFitKeepingItsExtensionAndWholeCharacters) {
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "ä";  // two bytes each
  const std::string name = shell::download_file_name(stem + ".pdf");
  // The engine's temporary file and its backup, 12 bytes longer, still fit 255 bytes; 243 would
  // split an "ä", so 119 of them stay.
  EXPECT_EQ(name.size(), 242u);
  EXPECT_EQ(shell::download_temporary_name(name), name + ".wkdownload");
  EXPECT_LE(shell::download_temporary_name(name).size() + 1, 255u);
  EXPECT_TRUE(name.ends_with("ä.pdf")) << name;
  EXPECT_EQ(shell::numbered_file_name(name, 12).size(), 243u);
  EXPECT_TRUE(shell::numbered_file_name(name, 12).ends_with("ä (12).pdf"));
  // A name already short enough stays whole.
  const std::string fits(243, 'a');
  EXPECT_EQ(shell::download_file_name(fits), fits);
  EXPECT_EQ(shell::download_file_name(fits + "b").size(), 243u);
}

TEST(DownloadName, AnExtensionTooLongToKeepIsCutWithTheRestOfTheName) {
  const struct {
    std::string suggested;
    std::size_t kept_bytes;
    std::string ending;
  } cases[] = {
      // 32 bytes after the stem are kept whole; 33 are not an extension.
      {std::string(300, 'a') + "." + std::string(31, 'x'), 243, "a." + std::string(31, 'x')},
      {std::string(300, 'a') + "." + std::string(32, 'x'), 243, std::string(32, 'a')},
      {"a." + std::string(300, 'x'), 243, std::string(32, 'x')},
      {std::string(300, 'a') + ".tar.gz", 243, "a.tar.gz"},
  };
  for (const auto& c : cases) {
    const std::string name = shell::download_file_name(c.suggested);
    EXPECT_EQ(name.size(), c.kept_bytes) << c.suggested;
    EXPECT_TRUE(name.ends_with(c.ending)) << name;
  }
  // Numbering a name that fits but has a long "extension" never goes past the limit.
  const std::string long_extension = "a." + std::string(240, 'x');
  ASSERT_EQ(shell::download_file_name(long_extension), long_extension);
  const std::string numbered = shell::numbered_file_name(long_extension, 999);
  EXPECT_EQ(numbered.size(), 243u);
  EXPECT_TRUE(numbered.ends_with("x (999)")) << numbered;
}

TEST(DownloadName, NumbersATakenNameBeforeItsExtension) {
  // Zero leaves the name unchanged; ".tar.gz" counts as one extension.
  const struct {
    std::string name;
    int n;
    std::string expected;
  } cases[] = {
      {"estimate.pdf", 0, "estimate.pdf"},         {"estimate.pdf", 1, "estimate (1).pdf"},
      {"estimate.pdf", 2, "estimate (2).pdf"},     {"README", 1, "README (1)"},
      {"archive.tar.gz", 1, "archive (1).tar.gz"}, {"photo.2024.jpeg", 3, "photo.2024 (3).jpeg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::numbered_file_name(c.name, c.n), c.expected) << c.name << " " << c.n;
  }
}

}  // namespace
