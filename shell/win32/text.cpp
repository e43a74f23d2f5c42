/*
 * Turns a Windows error code into one line of UTF-8: the system's message without its trailing
 * line break and spaces, then the code in decimal; a code without a message gives just the part in
 * parentheses.
 */
#include "text.hpp"

#include "handles.hpp"

namespace shell::win32 {

std::string system_error_text(DWORD code) {
  wchar_t* raw = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const LocalString buffer(raw);
  std::wstring message(buffer ? buffer.get() : L"", length);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  std::string text = narrow(message);
  if (!text.empty()) text += " ";
  return text + "(error " + std::to_string(code) + ")";
}

}  // namespace shell::win32
