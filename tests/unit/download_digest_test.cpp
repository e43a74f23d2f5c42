/*
 * Runs a table of header texts through body_digest and checks that it picks sha-512 over sha-256
 * in either order, passes over md5, returns the base64 text without its enclosing colons, and
 * gives nothing when no entry is usable.
 */
#include "shell/backend/download_digest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DownloadDigest, ReadsTheStrongestDigestThatCanBeChecked) {
  const std::string sha256 = "X48E9qOokqqrvdts8nOJRJN3OWDUoyWxBf7kbu9DBPE=";
  const std::string sha512 =
      "YMAam51Jz/jOATT6/zvHrLVgOYTGFy1d6GJiOHTohq4yP+pgk4vf2aCsyRZOtw8MjkM7iw7yZ/WkppmM44T3qg==";
  const struct {
    std::string header;
    std::string algorithm;  // "" for none
    std::string base64;
  } cases[] = {
      {"sha-256=:" + sha256 + ":", "sha-256", sha256},
      {"sha-256=:" + sha256 + ":, sha-512=:" + sha512 + ":", "sha-512", sha512},
      {"sha-512=:" + sha512 + ":,sha-256=:" + sha256 + ":", "sha-512", sha512},
      {"md5=:AAAAAAAAAAAAAAAAAAAAAA==:, sha-256=:" + sha256 + ":", "sha-256", sha256},
      {"  sha-256 = :" + sha256 + ": ;x=1", "sha-256", sha256},
      // Nothing that can be checked: another algorithm, no byte sequence, broken base64.
      {"md5=:AAAAAAAAAAAAAAAAAAAAAA==:", "", ""},
      {"sha-256=" + sha256, "", ""},
      {"sha-256=:abc:", "", ""},
      {"sha-256=:ab=c:", "", ""},
      {"sha-256=::", "", ""},
      {"", "", ""},
      {",,=,", "", ""},
  };
  for (const auto& c : cases) {
    const auto digest = shell::body_digest(c.header);
    // An empty algorithm marks a row that must give no digest; the continue keeps such a row away
    // from the dereferences below.
    if (c.algorithm.empty()) {
      EXPECT_FALSE(digest) << c.header;
      continue;
    }
    // This has to be an ASSERT: the next checks dereference the digest, so a missing one must end
    // the test here.
    ASSERT_TRUE(digest) << c.header;
    EXPECT_EQ(digest->algorithm, c.algorithm) << c.header;
    EXPECT_EQ(digest->base64, c.base64) << c.header;
  }
}

}  // namespace
