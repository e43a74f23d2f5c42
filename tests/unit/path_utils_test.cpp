/*
 * Checks the path helpers against tables of inputs and expected results. The Style passed to each
 * call decides which separators and roots count, so posix and Windows rules are tested side by
 * side. Normalising underlies the rest: join and resolve are expected to return paths already
 * reduced, and an empty result is written as a single dot. The cases share no state and can run in
 * any order.
 */
#include "command_groups/path_utils.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using shell::paths::Style;

TEST(PathUtils, NormalizeAndIsAbsolute) {
  struct Case {
    Style style;
    std::string path;
    std::string normal;
    bool absolute;
  };
  // A ".." above a root is dropped, but in a relative path it is kept: in "../a/../../b" the first
  // inner ".." cancels "a" and the next one stays, giving "../../b". "C:a" has a drive but no
  // root, so it counts as relative.
  const Case cases[] = {
      {Style::posix, "", ".", false},
      {Style::posix, "/", "/", true},
      {Style::posix, "//a///b/", "/a/b", true},
      {Style::posix, "/a/./b/../c", "/a/c", true},
      {Style::posix, "/../..", "/", true},
      {Style::posix, "a/../..", "..", false},
      {Style::posix, "../a/../../b", "../../b", false},
      {Style::posix, "./", ".", false},
      {Style::posix, "a\\b", "a\\b", false},
      {Style::posix, "C:\\x", "C:\\x", false},
      {Style::windows, "C:\\a\\..\\b/c\\", "C:\\b\\c", true},
      {Style::windows, "c:/", "c:\\", true},
      {Style::windows, "C:a\\..\\..", "C:..", false},
      {Style::windows, "\\\\server\\share\\x\\..\\..", "\\\\server\\share\\", true},
      {Style::windows, "/a//b", "\\a\\b", true},
      {Style::windows, "a/b", "a\\b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::paths::normalize(c.path, c.style), c.normal) << c.path;
    EXPECT_EQ(shell::paths::is_absolute(c.path, c.style), c.absolute) << c.path;
  }
}

TEST(PathUtils, JoinAndResolve) {
  const std::vector<std::string> relative{"a", "", "b/", "../c"};
  const std::vector<std::string> restarted{"/x", "a", "/y", "z"};
  const std::vector<std::string> none;
  EXPECT_EQ(shell::paths::join(relative, Style::posix), "a/c");
  // Join treats a later "/y" as one more segment, while resolve below starts again from it.
  EXPECT_EQ(shell::paths::join(restarted, Style::posix), "/x/a/y/z");
  EXPECT_EQ(shell::paths::join(none, Style::posix), ".");
  EXPECT_EQ(shell::paths::resolve(relative, "/work", Style::posix), "/work/a/c");
  EXPECT_EQ(shell::paths::resolve(restarted, "/work", Style::posix), "/y/z");
  EXPECT_EQ(shell::paths::resolve(none, "/work/", Style::posix), "/work");
  const std::vector<std::string> windows{"C:\\a", "b", "D:\\c", "..\\d"};
  // "D:\c" discards everything before it, the base included, and "..\d" then replaces "c".
  EXPECT_EQ(shell::paths::resolve(windows, "E:\\w", Style::windows), "D:\\d");
  EXPECT_EQ(shell::paths::join(windows, Style::windows), "C:\\a\\b\\D:\\d");
}

TEST(PathUtils, DirnameBasenameExtname) {
  struct Case {
    Style style;
    std::string path;
    std::string dir;
    std::string base;
    std::string ext;
  };
  // A trailing separator doesn't produce an empty base name. A leading dot starts no extension,
  // yet a final dot is one by itself.
  const Case cases[] = {
      {Style::posix, "/a/b/file.tar.gz", "/a/b", "file.tar.gz", ".gz"},
      {Style::posix, "/a/b/", "/a", "b", ""},
      {Style::posix, "a//b", "a", "b", ""},
      {Style::posix, "file", ".", "file", ""},
      {Style::posix, "/file", "/", "file", ""},
      {Style::posix, "/", "/", "", ""},
      {Style::posix, "", ".", "", ""},
      {Style::posix, ".profile", ".", ".profile", ""},
      {Style::posix, "a/b.", "a", "b.", "."},
      {Style::posix, "a/..", "a", "..", ""},
      {Style::windows, "C:\\dir\\report.pdf", "C:\\dir", "report.pdf", ".pdf"},
      {Style::windows, "C:\\report.pdf", "C:\\", "report.pdf", ".pdf"},
      {Style::windows, "C:\\", "C:\\", "", ""},
      {Style::windows, "C:x", "C:", "x", ""},
      {Style::windows, "\\\\srv\\share\\f.txt", "\\\\srv\\share\\", "f.txt", ".txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::paths::dirname(c.path, c.style), c.dir) << c.path;
    EXPECT_EQ(shell::paths::basename(c.path, std::nullopt, c.style), c.base) << c.path;
    EXPECT_EQ(shell::paths::extname(c.path, c.style), c.ext) << c.path;
  }
  EXPECT_EQ(shell::paths::basename("/a/file.txt", ".txt", Style::posix), "file");
  // The suffix is stripped only if something remains, so a name equal to it stays whole.
  EXPECT_EQ(shell::paths::basename("/a/.txt", ".txt", Style::posix), ".txt");
  EXPECT_EQ(shell::paths::basename("/a/file.txt", ".md", Style::posix), "file.txt");
}

}  // namespace
