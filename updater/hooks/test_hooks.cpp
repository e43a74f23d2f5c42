// The test build's hooks. The tests sign their manifests with a throwaway key made for the run and
// give its public half to the updater in CORVEL_UPDATE_TEST_KEY (128 hexadecimal digits, X||Y);
// without it, nothing verifies. The loopback fixture's certificate is self-signed: any security
// flag makes WinHTTP under Wine accept it (see platform notes), so the test build sets the one for
// an unknown authority.
#include <cwchar>

#include "hooks.hpp"
#include "manifest.hpp"

namespace corvel::update::hooks {

std::array<std::uint8_t, 64> manifest_key() {
  std::array<std::uint8_t, 64> key{};
  char text[160] = {};
  const DWORD length = GetEnvironmentVariableA("CORVEL_UPDATE_TEST_KEY", text, sizeof text);
  if (length == 0 || length >= sizeof text ||
      !parse_hex(std::string_view(text, length), key.data(), key.size())) {
    key.fill(0);  // no point of the curve: every signature fails
  }
  return key;
}

bool prepare_request(HINTERNET request) {
  DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  return WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags) != FALSE;
}

}  // namespace corvel::update::hooks
