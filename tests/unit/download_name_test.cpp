/*
 * Pins how a download gets its file name: download_file_name reduces the server's suggestion to
 * one path component of at most 255 bytes, and numbered_file_name then puts a counter into that
 * result when the name is taken.
 */
#include "shell/backend/download_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DownloadName, KeepsOnlyAPlainFileNameOfWhatTheServerSuggests) {
  // Both slash kinds separate directories and the last part is kept; dots and spaces at its ends
  // go, so "../../.bashrc" gives "bashrc". Nothing left means "download".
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
      {"report.pdf.", "report.pdf"},
      {"Kostenvoranschlag März.pdf", "Kostenvoranschlag März.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::download_file_name(c.suggested), c.expected) << c.suggested;
  }
}

TEST(DownloadName, CutsALongNameTo255BytesKeepingItsExtensionAndWholeCharacters) {
  std::string stem;
  // 400 bytes plus ".pdf" exceed the limit. The extension leaves 251 bytes, room for 125 whole
  // characters.
  for (int i = 0; i < 200; ++i) stem += "ä";  // two bytes each
  const std::string name = shell::download_file_name(stem + ".pdf");
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.ends_with("ä.pdf")) << name;
  // " (12)" adds five bytes, so the stem may have to be cut again.
  EXPECT_EQ(shell::numbered_file_name(name, 12).size() <= 255u, true);
  EXPECT_TRUE(shell::numbered_file_name(name, 12).ends_with("ä (12).pdf"));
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
