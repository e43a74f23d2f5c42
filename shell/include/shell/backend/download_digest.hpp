// The digest a server sends with a body (Repr-Digest or Content-Digest, "sha-256=:<base64>:"),
// the one proof that a body sent in chunks arrived whole: the engine's HTTP library takes a
// connection closed between two chunks for the body's proper end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct BodyDigest {
  std::string algorithm;  // "sha-256" or "sha-512"
  std::string base64;     // the digest as the header gives it
};

// The strongest digest of `header` (a structured-field dictionary) that can be checked; none
// when it has none or cannot be read.
std::optional<BodyDigest> body_digest(std::string_view header);

}  // namespace shell
