// The program as shipped (the windows-release build): the real loader of the webview runtime
// beside it, and nothing of the tests inside it. Wine has no webview runtime, so the loader finds
// none, as on a machine without one.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "wine_harness.hpp"

namespace {

using namespace wine_harness;

const std::filesystem::path shipped_program = CORVEL_SHIPPED_PROGRAM;
const std::filesystem::path test_program = CORVEL_PROGRAM;

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `text` as it sits in a program: its bytes, or UTF-16 for a wide literal.
bool holds(const std::string& program, const std::string& text) {
  std::string wide;
  for (char c : text) {
    wide += c;
    wide += '\0';
  }
  return program.find(text) != std::string::npos || program.find(wide) != std::string::npos;
}

class ShippedProgram : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(shipped_program))
        << "build the windows-release preset first: " << shipped_program.string();
    std::error_code ignored;
    std::filesystem::remove_all(profile_folder(), ignored);
  }
};

TEST_F(ShippedProgram, WithoutTheRuntimeTheLoaderFindsNoneAndTheDialogExplains) {
  ASSERT_TRUE(std::filesystem::exists(shipped_program.parent_path() / L"WebView2Loader.dll"));
  Program program(shipped_program, L"");
  expect_missing_runtime_stop(program);
}

TEST_F(ShippedProgram, WithoutItsLoaderStartUpStopsWithOneLine) {
  // The program alone in a folder: the loader is only ever looked for beside it.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / L"corvel-alone";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(shipped_program, folder / L"corvel.exe");

  Program program(folder / L"corvel.exe", L"");
  EXPECT_EQ(program.wait(), 101u);
  const std::string output = program.error_output();
  EXPECT_EQ(
      output.rfind("error while running Corvel: cannot load the webview runtime's loader ", 0), 0u)
      << output;
  EXPECT_NE(output.find("WebView2Loader.dll"), std::string::npos) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_TRUE(program.windows().empty());
  std::filesystem::remove_all(folder);
}

TEST_F(ShippedProgram, CarriesNoTestCodeAndNoSymbols) {
  const std::string shipped = file_bytes(shipped_program);
  const std::string tested = file_bytes(test_program);
  ASSERT_FALSE(shipped.empty());
  // Marks of the fake runtime and of the backend's test hooks (shell/win32/hooks/test_hooks.cpp);
  // the test build has each of them, which shows that the search would find them.
  for (const char* mark : {"CorvelFakeWebview", "FakeWebView2.jsonl", "Corvel.Test.DescribeMenu",
                           "FAKE WEBVIEW RUNTIME (tests only)"}) {
    SCOPED_TRACE(mark);
    EXPECT_TRUE(holds(tested, mark));
    EXPECT_FALSE(holds(shipped, mark));
  }
  // Stripped: the COFF header points at no symbol table.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(shipped.data());
  ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS64*>(shipped.data() + dos->e_lfanew);
  EXPECT_EQ(headers->FileHeader.PointerToSymbolTable, 0u);
  EXPECT_EQ(headers->FileHeader.NumberOfSymbols, 0u);
}

}  // namespace
