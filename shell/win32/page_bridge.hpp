// The page-to-host call bridge over WebView2's web messages. Every new document gets the page
// script (page_script.hpp) and the keyed bridge script below, which returns at once in frames: only
// the top-level document has a bridge. The bridge script keeps the run's key inside its closure,
// never on a global, and writes each message by hand, so that no function of the page ever sees
// an object that holds the key. The shell judges each call by the address that the runtime
// reports for the message, not by anything the page wrote.
//
// Answers and shell events go back as web messages to the current top-level document, addressed
// to the document that made the call: any other document drops them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::win32 {

// The bridge script of this run, holding `key`.
std::string bridge_script(std::string_view key);

// The web message that carries `answer` (the core's JSON text, written in as it is) back to the
// call `call_message` came with; none when the call names no document and id to answer to.
std::optional<std::string> reply_message(std::string_view call_message, std::string_view answer);

// The web message that carries a shell event (the core's JSON object text, addressed to its
// document); none for text that is not an object with members.
std::optional<std::string> event_message(std::string_view event);

}  // namespace shell::win32
