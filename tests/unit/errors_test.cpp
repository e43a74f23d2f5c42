// Errors from errno values: the kind a caller branches on, the code kept, the words as the shell
// has always written them ("<context>: <the system's words>").
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/result.hpp"

namespace shell {
namespace {

// Each row is checked twice, with a context and without one. ENOSYS and ENOTSUP share the kind
// unsupported, while codes with no kind of their own, such as EACCES, fall to platform and can be
// told apart only by native.
TEST(ErrnoErrors, KeepTheCodeAndTellMissingAndUnsupportedFromOtherFailures) {
  struct Case {
    int code;
    ErrorKind kind;
  };
  const Case cases[] = {
      {ENOENT, ErrorKind::not_found},    {ENOSYS, ErrorKind::unsupported},
      {ENOTSUP, ErrorKind::unsupported}, {EACCES, ErrorKind::platform},
      {EEXIST, ErrorKind::platform},     {EAGAIN, ErrorKind::platform},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const Error made = errors::from_errno(c.code, "cannot open /tmp/x");
    EXPECT_EQ(made.kind, c.kind);
    EXPECT_EQ(made.native, (NativeCode{NativeCode::Source::errno_value, 0, c.code}));
    EXPECT_EQ(made.text, "cannot open /tmp/x: " + std::string(std::strerror(c.code)));
    // An empty context drops the separator too: the text is the system's words alone, with no
    // leading ": ".
    EXPECT_EQ(errors::from_errno(c.code, "").text, std::strerror(c.code));
  }
}

TEST(ErrnoErrors, AFailedCallIsToldByItsKind) {
  // The folder does not exist, and mode "rb" creates nothing, so fopen fails with ENOENT.
  const std::string missing = testing::TempDir() + "/corvel-no-such-folder/file";
  std::FILE* file = std::fopen(missing.c_str(), "rb");
  ASSERT_EQ(file, nullptr);
  const Error failed = errors::from_errno(errno, "cannot open " + missing);
  EXPECT_EQ(failed.kind, ErrorKind::not_found);
  EXPECT_EQ(failed.native.code, ENOENT);
  // rfind from position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(failed.text.rfind("cannot open " + missing + ": ", 0), 0u) << failed.text;
}

TEST(ErrorContext, AddsWordsAndKeepsTheKindAndTheCode) {
  const Error cause = errors::from_errno(ENOENT, "cannot open the icon");
  // because() puts its words in front of the cause's whole text, so contexts read from outermost
  // to innermost.
  const Error told = errors::because("the icon of the menu item Open", cause);
  EXPECT_EQ(told.text, "the icon of the menu item Open: " + cause.text);
  EXPECT_EQ(told.kind, ErrorKind::not_found);
  EXPECT_EQ(told.native, cause.native);
  // A status that failed gives the error as made.
  const Status status = told;
  EXPECT_EQ(status.error().kind, ErrorKind::not_found);
  EXPECT_EQ(status.error().native.code, ENOENT);
}

}  // namespace
}  // namespace shell
