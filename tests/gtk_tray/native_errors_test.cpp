// GLib's failures as the shell's errors: the domain and code kept, the kind by both (a code means
// something else in another domain), the words as the backend has always written them.
#include "native_errors.hpp"

#include <gtest/gtest.h>

#include <string>

#include "gobject_ptr.hpp"

namespace shell::gtk {
namespace {

TEST(GErrorErrors, KeepDomainAndCodeAndTakeTheirKindFromBoth) {
  struct Case {
    GQuark domain;
    int code;
    ErrorKind kind;
  };
  const Case cases[] = {
      {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, ErrorKind::not_found},
      {G_FILE_ERROR, G_FILE_ERROR_NOENT, ErrorKind::not_found},
      {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, ErrorKind::unsupported},
      {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, ErrorKind::platform},
      // G_FILE_ERROR_ISDIR has the number of G_IO_ERROR_NOT_FOUND.
      {G_FILE_ERROR, G_FILE_ERROR_ISDIR, ErrorKind::platform},
      {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, ErrorKind::platform},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(g_quark_to_string(c.domain) + std::string(" ") + std::to_string(c.code));
    const GErrorPtr error(g_error_new_literal(c.domain, c.code, "GLib's words"));
    const Error made = from_gerror(error.get(), "cannot keep the answer in /p");
    EXPECT_EQ(made.kind, c.kind);
    EXPECT_EQ(made.native, (NativeCode{NativeCode::Source::gerror, c.domain, c.code}));
    EXPECT_EQ(made.text, "cannot keep the answer in /p: GLib's words");
    EXPECT_EQ(from_gerror(error.get()).text, "GLib's words");
  }
}

TEST(GErrorErrors, NoGErrorIsTheContextAlone) {
  const Error made = from_gerror(nullptr, "the image cannot be encoded");
  EXPECT_EQ(made.text, "the image cannot be encoded");
  EXPECT_EQ(made.kind, ErrorKind::platform);
  EXPECT_EQ(made.native.source, NativeCode::Source::none);
}

TEST(GErrorErrors, AMissingFileIsToldFromOtherFailuresOfTheSameCall) {
  const std::string folder = testing::TempDir();
  struct Case {
    std::string path;
    ErrorKind kind;
  };
  const Case cases[] = {
      {folder + "/corvel-no-such-file", ErrorKind::not_found},
      {folder, ErrorKind::platform},  // a folder: GLib cannot read it as a file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    GError* raw = nullptr;
    gchar* contents = nullptr;
    ASSERT_FALSE(g_file_get_contents(c.path.c_str(), &contents, nullptr, &raw));
    const GErrorPtr error(raw);
    const Error made = from_gerror(error.get(), "cannot read " + c.path);
    EXPECT_EQ(made.kind, c.kind);
    EXPECT_EQ(made.native.domain, G_FILE_ERROR);
    EXPECT_EQ(made.text, "cannot read " + c.path + ": " + error->message);
  }
}

}  // namespace
}  // namespace shell::gtk
