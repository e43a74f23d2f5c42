/*
 * Downloads an https address with WinHTTP, either into memory or into an open file. Both public
 * functions go through one fetch(), which checks the address, sends the GET, insists on status 200
 * and hands the body on piece by piece to a callback. The callback decides where the bytes go and
 * can stop the transfer, while fetch() counts them against the caller's limit. Failures come back
 * as text with the address in its loggable form, ready for the updater's log.
 */
#include "fetch.hpp"

#include <winhttp.h>

#include <vector>

#include "handles.hpp"
#include "hooks.hpp"
#include "origin.hpp"
#include "text.hpp"

namespace corvel::update::win32 {

namespace {

// Call it right after the step that failed: another system call in between could replace the error
// code.
std::string winhttp_error(const char* step) {
  return std::string(step) + " failed (WinHTTP error " + std::to_string(GetLastError()) + ")";
}

// Reads the answer's body in pieces; `take` returns false to stop with its own error.
Checked<std::uint64_t> fetch(std::string_view url, std::uint64_t max_size,
                             const std::function<bool(const char*, std::size_t)>& take) {
  using Result = Checked<std::uint64_t>;
  const std::string where = " (" + loggable_address(url) + ")";
  if (!origin_of(url)) return Result::failure("not an https address" + where);
  const std::wstring wide_url = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks WinHttpCrackUrl for a pointer into wide_url instead of
  // a copy. Such a part does not end in a null, so host and path are built from pointer and
  // length, and wide_url has to outlive them.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return Result::failure("not an https address" + where);
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The extra part is the query, which has to be sent along with the path.
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  // The system's proxy: the user's settings, automatic configuration included.
  UniqueInternet session(WinHttpOpen(L"corvel-update", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Result::failure(winhttp_error("opening a session") + where);
  UniqueInternet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return Result::failure(winhttp_error("connecting") + where);
  UniqueInternet request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            WINHTTP_FLAG_SECURE));
  if (!request) return Result::failure(winhttp_error("opening the request") + where);
  // A redirect could lead away from the origin that was checked. With this set, a 3xx answer
  // arrives as it is and fails below as a status other than 200.
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                        sizeof no_redirects) ||
      !hooks::prepare_request(request.get())) {
    return Result::failure(winhttp_error("setting up the request") + where);
  }
  // A proxy that asks who the user is (407) gets the user's logon (Negotiate or NTLM), once;
  // the updater has no password of its own to give.
  DWORD status = 0;
  // The second round sends the same request again, now with the proxy logon set on it. Other
  // statuses leave the loop after the first round.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
      return Result::failure(winhttp_error("sending the request") + where);
    }
    if (!WinHttpReceiveResponse(request.get(), nullptr)) {
      return Result::failure(winhttp_error("receiving the answer") + where);
    }
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return Result::failure(winhttp_error("reading the status") + where);
    }
    if (status != HTTP_STATUS_PROXY_AUTH_REQ || attempt > 0) break;
    DWORD schemes = 0, first = 0, target = 0;
    if (!WinHttpQueryAuthSchemes(request.get(), &schemes, &first, &target)) break;
    const DWORD scheme = (schemes & WINHTTP_AUTH_SCHEME_NEGOTIATE) ? WINHTTP_AUTH_SCHEME_NEGOTIATE
                         : (schemes & WINHTTP_AUTH_SCHEME_NTLM)    ? WINHTTP_AUTH_SCHEME_NTLM
                                                                   : 0;
    if (scheme == 0 || !WinHttpSetCredentials(request.get(), WINHTTP_AUTH_TARGET_PROXY, scheme,
                                              nullptr, nullptr, nullptr)) {
      // Without a logon to offer, the status is still 407 and becomes the failure below.
      break;
    }
  }
  if (status != 200)
    return Result::failure("the server answered " + std::to_string(status) + where);

  std::uint64_t total = 0;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      return Result::failure(winhttp_error("reading the answer") + where);
    }
    // Zero bytes mean the body has ended. An empty body is a success of size 0.
    if (read == 0) return total;
    total += read;
    // Checked before the piece is handed on, so the callback gets no byte beyond the limit;
    // exactly max_size is fine. With a limit of 100 and pieces of 64 and 40, the total of 104
    // fails and the first 64 have been delivered.
    if (total > max_size) {
      // The updater recognises this failure by its first words, "more than", so change them in
      // both places.
      return Result::failure("more than the " + std::to_string(max_size) + " bytes expected came" +
                             where);
    }
    // The empty text stands for an error the callback keeps itself; fetch_to_file puts its own in
    // place.
    if (!take(buffer.data(), read)) return Result::failure("");
  }
}

}  // namespace

Checked<std::string> fetch_text(std::string_view url, std::size_t max_size) {
  std::string body;
  auto fetched = fetch(url, max_size, [&](const char* bytes, std::size_t size) {
    body.append(bytes, size);
    return true;
  });
  if (!fetched) return Checked<std::string>::failure(fetched.error());
  return body;
}

// The file stays open and belongs to the caller, and after a failure it may hold part of the body.
// Fewer bytes than max_size is no error here: the caller compares the size returned with the one
// it expects.
Checked<std::uint64_t> fetch_to_file(std::string_view url, HANDLE file, std::uint64_t max_size) {
  std::string write_error;
  auto fetched = fetch(url, max_size, [&](const char* bytes, std::size_t size) {
    DWORD written = 0;
    // The cast loses nothing, as a piece is at most the 64 KiB of the buffer.
    if (!WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) || written != size) {
      write_error = "writing the download failed (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    return true;
  });
  // A failed write is reported in place of fetch()'s empty error; failures of the transfer pass
  // through unchanged.
  if (!fetched && !write_error.empty()) return Checked<std::uint64_t>::failure(write_error);
  return fetched;
}

}  // namespace corvel::update::win32
