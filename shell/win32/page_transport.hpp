// The page transport over WebView2's web messages, the Windows end of the call bridge. Every new
// document gets the page script (page_script.hpp) and the core's keyed script (keyed_script.hpp)
// with the transport of page_transport.cpp, which returns at once in frames: only the top-level
// document has a transport. The script keeps the run's key inside its closure, never on a global,
// and writes each message by hand, so that no function of the page ever sees anything that holds
// the key. The shell judges each call by the address that the runtime reports for the message, not
// by anything the page wrote.
//
// Replies and shell events, written whole by the core, go back as web messages to the current
// top-level document, addressed to the document they are for: any other document drops them.
#pragma once

#include <string>
#include <string_view>

namespace shell::win32 {

// The keyed script of this run, holding `key`.
std::string keyed_script(std::string_view key);

}  // namespace shell::win32
