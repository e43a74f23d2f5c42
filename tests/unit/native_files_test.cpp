#include "native_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace files = shell::files;

std::filesystem::path from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
std::string to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TEST(NativeFiles, APathIsAbsoluteAsTheStandardLibraryHasIt) {
  struct Case {
    std::string path;
    bool absolute;
  };
#ifdef _WIN32
  // As GCC's std::filesystem on Windows: a root name of one character and a colon, then a
  // separator; a path that starts with separators depends on the current drive.
  const Case cases[] = {
      {"C:\\a", true},
      {"c:/a", true},
      {"C:\\", true},
      {"1:\\a", true},
      {"C:", false},
      {"C:a", false},
      {"\\a", false},
      {"/a", false},
      {"\\\\s\\share\\x", false},
      {"\\\\?\\C:\\a", false},
      {"a\\b", false},
      {"", false},
      // A character of more than one UTF-8 byte is no drive.
      {"\xc3\xa9:\\a", false},
  };
#else
  const Case cases[] = {
      {"/", true},    {"/a/b", true}, {"//a", true},    {"a/b", false},
      {"./a", false}, {"", false},    {"C:\\a", false}, {"\\a", false},
  };
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(files::is_absolute(c.path), c.absolute) << c.path;
    // The standard library reads a narrow path in the C library's encoding: ASCII only here.
    if (std::all_of(c.path.begin(), c.path.end(), [](char ch) { return ch > 0; })) {
      EXPECT_EQ(std::filesystem::path(c.path).is_absolute(), c.absolute) << c.path;
    }
  }
}

TEST(NativeFiles, TheCurrentFolderIsTheProcesses) {
  EXPECT_EQ(files::current_folder(), to_utf8(std::filesystem::current_path()));
}

class NativeFilesOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("native-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A file under the test's folder, named in UTF-8; its path in UTF-8.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path file = folder_ / from_utf8(name);
    std::ofstream(file, std::ios::binary) << bytes;
    return to_utf8(file);
  }
  std::string path_of(const std::string& name) const { return to_utf8(folder_ / from_utf8(name)); }

  std::filesystem::path folder_;
};

TEST_F(NativeFilesOnDisk, ARegularFileHasItsSizeAndBytes) {
  // Names of plain and of non-ASCII characters: paths are UTF-8 on every platform.
  for (const std::string name : {"plain.png", "caf\xc3\xa9 \xe2\x9c\x93.png"}) {
    const std::string path = write(name, std::string("PNG\0DATA", 8));
    EXPECT_EQ(files::regular_file_size(path), 8u) << name;
    const files::FilePtr in = files::open_for_reading(path);
    ASSERT_TRUE(in) << name;
    std::vector<char> read(16);
    read.resize(std::fread(read.data(), 1, read.size(), in.get()));
    EXPECT_EQ(std::string(read.begin(), read.end()), std::string("PNG\0DATA", 8)) << name;
  }
  EXPECT_EQ(files::regular_file_size(write("empty", "")), 0u);
}

TEST_F(NativeFilesOnDisk, AFolderOrNothingIsNoRegularFile) {
  std::filesystem::create_directories(folder_ / "inner");
  EXPECT_EQ(files::regular_file_size(path_of("inner")), std::nullopt);
  EXPECT_EQ(files::regular_file_size(path_of("missing")), std::nullopt);
  EXPECT_FALSE(files::open_for_reading(path_of("missing")));
}

}  // namespace
