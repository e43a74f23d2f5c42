// GLib's failures as the shell's errors: GLib's words, its domain and code kept for callers that
// must tell its failures apart.
#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::gtk {

// What a GError means here: missing things are not_found, what GLib cannot do here unsupported,
// the rest the platform's refusal.
inline ErrorKind gerror_kind(const GError& error) {
  if (g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
      g_error_matches(&error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
    return ErrorKind::not_found;
  }
  if (g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) return ErrorKind::unsupported;
  return ErrorKind::platform;
}

// "<context>: <GLib's message>" (the message alone for no context). No GError is a failure GLib
// gave no words for: the context alone.
inline Error from_gerror(const GError* error, std::string_view context = {}) {
  std::string text(context);
  if (error == nullptr) return errors::platform(std::move(text));
  if (!text.empty()) text += ": ";
  text += error->message;
  return {gerror_kind(*error),
          std::move(text),
          {NativeCode::Source::gerror, error->domain, error->code}};
}

}  // namespace shell::gtk
