// Fuzzes the bridge's fast JSON path against nlohmann's own reader and writer: whatever a call's
// text holds, read_call_json must read it as json::parse reads it (save the depth limit, a member
// of the call named twice, and byte arguments kept as bytes), and append_json must write a value
// as dump writes it.
//
// The input's first byte chooses the depth limit and whether the call's arguments are bytes; in
// the rest, '~' stands for 4100 letters and '#' for 4100 byte values ("0,1,...,255,0,...") so that
// a short input reaches the long parts that the fast path lifts out of the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fast_json.hpp"

namespace {

using nlohmann::json;

// Every argument of every command is bytes.
class AllBytes final : public shell::ByteArguments {
 public:
  bool takes_bytes(std::string_view, std::string_view) const override { return true; }
};

std::string expand(std::string_view input) {
  std::string text;
  for (const char c : input) {
    if (c == '~') {
      text.append(4100, 'x');
    } else if (c == '#') {
      for (int i = 0; i < 4100; ++i) {
        if (i != 0) text += ',';
        text += std::to_string(i % 256);
      }
    } else {
      text += c;
    }
  }
  return text;
}

// A binary value as the array of numbers it was read from.
json as_read(const json& value) {
  if (value.is_binary()) {
    json items = json::array();
    for (const std::uint8_t byte : value.get_binary()) items.push_back(byte);
    return items;
  }
  if (value.is_array()) {
    json items = json::array();
    for (const json& item : value) items.push_back(as_read(item));
    return items;
  }
  if (value.is_object()) {
    json members = json::object();
    for (const auto& [name, member] : value.items()) members[name] = as_read(member);
    return members;
  }
  return value;
}

int depth(const json& value) {
  if (!value.is_array() && !value.is_object()) return 0;
  int deepest = 0;
  for (const json& item : value) deepest = std::max(deepest, depth(item));
  return deepest + 1;
}

std::string dumped(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void check_written(const json& value) {
  std::string out = "[";
  shell::append_json(out, value);
  if (out != "[" + dumped(value)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int max_nesting = 1 + (data[0] >> 1) % 80;
  const bool bytes = (data[0] & 1) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = expand(input);

  const json reference = json::parse(text, nullptr, false);
  json value;
  const shell::CallRead read =
      bytes ? shell::read_call_json(text, AllBytes{}, max_nesting, value)
            : shell::read_call_json(text, shell::NoByteArguments{}, max_nesting, value);

  if (reference.is_discarded()) {
    if (read == shell::CallRead::whole) __builtin_trap();
  } else {
    const int nesting = depth(reference);
    switch (read) {
      case shell::CallRead::whole:
        if (nesting > max_nesting) __builtin_trap();
        if (bytes ? as_read(value) != reference : value != reference) __builtin_trap();
        if (!bytes && value.dump() != reference.dump()) __builtin_trap();  // numbers' kinds too
        break;
      case shell::CallRead::too_deep:
        if (nesting <= max_nesting) __builtin_trap();
        break;
      case shell::CallRead::twice:
        if (!reference.is_object()) __builtin_trap();
        break;
      case shell::CallRead::invalid:
        __builtin_trap();
    }
    if (nesting < 200) check_written(reference);
  }
  // The writer on any bytes as a string, UTF-8 or not.
  check_written(json(std::string(input)));
  return 0;
}
