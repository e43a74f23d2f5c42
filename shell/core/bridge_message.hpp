// The bridge's messages as JSON text: a call from the page's bridge script to the shell, the
// answer that goes back, and an event on its way to a page listener.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

// One call as the bridge script sends it. The origin and URL are what the calling document
// reports of itself; the document token tells its documents apart within one webview.
struct BridgeCall {
  std::string key;
  std::string origin;
  std::string url;
  std::string document;
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};

// Reads a call. Fails on anything that is not a JSON object with string members key, origin,
// url, document and command and an object member args; never throws.
Result<BridgeCall> decode_call(std::string_view text);

// The answer to a call: {"ok":true,"value":...} or {"ok":false,"error":"..."}. Text that is not
// valid UTF-8 is written with replacement characters.
std::string encode_success(const nlohmann::json& value);
std::string encode_failure(std::string_view text);

// An event for the listener `handler` of one document.
struct EventDelivery {
  std::string_view document;
  std::uint32_t handler = 0;
  std::string_view event;
  std::uint32_t id = 0;  // the listener's id
  const nlohmann::json* payload = nullptr;
};

std::string encode_event(const EventDelivery& delivery);

// JSON text the same way every encoder here writes it.
std::string dump_json(const nlohmann::json& value);

}  // namespace shell
