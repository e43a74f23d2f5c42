// The bridge's fast JSON path: a call's text read, and an answer's value written, exactly as
// nlohmann's json::parse and dump (error_handler_t::replace) do, only without their
// byte-at-a-time pass over the long parts a call or an answer may hold (a file's text, an image's
// bytes). Only the library's public API is used: its SAX reader and its writer.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace shell {

// The arguments that commands take as bytes (an array of whole numbers from 0 to 255, kept as a
// JSON binary value rather than as one JSON value per byte). `command` is the call's whole
// command ("plugin:image|from_bytes").
class ByteArguments {
 public:
  virtual ~ByteArguments() = default;
  virtual bool takes_bytes(std::string_view command, std::string_view argument) const = 0;
};

// No argument of any command.
class NoByteArguments final : public ByteArguments {
 public:
  bool takes_bytes(std::string_view, std::string_view) const override { return false; }
};

enum class CallRead {
  whole,     // `value` is what json::parse gives (byte arguments kept as bytes)
  too_deep,  // an array or object nests deeper than `max_nesting`; what came before is read
  twice,     // the outermost object names a member twice
  invalid,   // not JSON text
};

// Reads the text of a call (a JSON object whose member "command" names the command and whose
// member "args" holds its arguments) into `value`.
CallRead read_call_json(std::string_view text, const ByteArguments& bytes, int max_nesting,
                        nlohmann::json& value);

// `value` written at the end of `out` as value.dump(-1, ' ', false, error_handler_t::replace)
// writes it.
void append_json(std::string& out, const nlohmann::json& value);

}  // namespace shell
