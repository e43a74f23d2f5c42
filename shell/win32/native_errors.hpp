// Windows' failures as the shell's errors: the system's words and the code, kept for callers
// that must tell its failures apart.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "shell/result.hpp"
#include "text.hpp"

namespace shell::win32 {

// What a Win32 error code means here: missing files and folders are not_found, what the system
// does not do unsupported, the rest the platform's refusal.
constexpr ErrorKind system_error_kind(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ErrorKind::not_found;
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_NOT_SUPPORTED:
      return ErrorKind::unsupported;
    default:
      return ErrorKind::platform;
  }
}

// The same for an HRESULT: a Win32 code wrapped in one means what the code means.
constexpr ErrorKind hresult_kind(HRESULT result) {
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) {
    return system_error_kind(static_cast<DWORD>(HRESULT_CODE(result)));
  }
  if (result == E_NOTIMPL || result == E_NOINTERFACE) return ErrorKind::unsupported;
  return ErrorKind::platform;
}

// An HRESULT as the code an error keeps, for errors whose words are the backend's own.
inline NativeCode hresult_code(HRESULT result) {
  return {NativeCode::Source::hresult, 0, static_cast<std::int64_t>(result)};
}

// "<context>: <words>", or the words alone for no context.
inline std::string with_context(std::string_view context, std::string words) {
  if (context.empty()) return words;
  return std::string(context) + ": " + words;
}

// "<context>: <the system's words> (error <code>)", the code kept.
inline Error from_hresult(HRESULT result, std::string_view context) {
  return {hresult_kind(result),
          with_context(context, system_error_text(static_cast<DWORD>(result))),
          hresult_code(result)};
}

// The same for a Win32 error code.
inline Error from_system_error(DWORD code, std::string_view context) {
  return {system_error_kind(code),
          with_context(context, system_error_text(code)),
          {NativeCode::Source::win32, 0, static_cast<std::int64_t>(code)}};
}

// The same for GetLastError(), read first thing.
inline Error from_last_error(std::string_view context) {
  const DWORD code = GetLastError();
  return from_system_error(code, context);
}

}  // namespace shell::win32
