#include "fast_json.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace shell {
namespace {

// nlohmann's reader takes a string a byte at a time and a number a digit at a time, several times
// slower than a copy. Two kinds of long part are lifted out of a call's text before the reader
// sees it: a string literal of plain ASCII (no escape, no control byte), whose bytes are its
// value, and an array of whole numbers from 0 to 255 written as JSON writes them (no spaces, no
// leading zeros), whose items are bytes. The reader reads an empty string or array in their place,
// and what was lifted is put back by the part's place among the text's strings (keys and values)
// or arrays, in the order the reader meets them. A text that is not JSON stays one: only what
// lies between two quotes or two brackets changes.
constexpr std::size_t lifted_length = 4096;

// Whether any of the eight bytes at `at` is one a string's plain run stops at: a control byte,
// '"', '\\' or a byte from 0x80. (Any borrow starts at a byte that is one, so the test is exact.)
bool word_stops_plain_run(const char* at) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  const auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
  return ((word & highs) | below_space | has_zero(word ^ (ones * '"')) |
          has_zero(word ^ (ones * '\\'))) != 0;
}

struct LiftedString {
  std::size_t ordinal;  // the how-manieth string of the text, from 0
  std::string_view bytes;
};

struct LiftedArray {
  std::size_t ordinal;  // the how-manieth array of the text, from 0
  std::vector<std::uint8_t> bytes;
};

struct LiftedText {
  std::string text;  // the text with the lifted parts emptied; unused when none was lifted
  std::vector<LiftedString> strings;
  std::vector<LiftedArray> arrays;
};

// The items of the byte array that begins at `text[at]` ('['), and where its ']' stands; nothing
// when the array is not one of bytes written plainly.
std::optional<std::size_t> read_byte_array(std::string_view text, std::size_t at,
                                           std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::size_t i = at + 1;
  while (i < text.size()) {
    const char first = text[i];
    if (first < '0' || first > '9') return std::nullopt;
    unsigned value = static_cast<unsigned>(first - '0');
    std::size_t digits = 1;
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (first == '0' || ++digits > 3) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    if (value > 255 || i >= text.size()) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(value));
    if (text[i] == ']') return i;
    if (text[i] != ',') return std::nullopt;
    ++i;
  }
  return std::nullopt;
}

LiftedText lift_long_parts(std::string_view text) {
  LiftedText lifted;
  if (text.size() < lifted_length) return lifted;
  std::size_t strings = 0;
  std::size_t arrays = 0;
  std::size_t copied = 0;
  std::vector<std::uint8_t> bytes;
  auto lift = [&](std::size_t open, std::size_t close) {
    lifted.text.append(text.substr(copied, open + 1 - copied));
    copied = close;
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '[') {
      const std::optional<std::size_t> close = read_byte_array(text, at, bytes);
      if (close && bytes.size() >= lifted_length) {
        lift(at, *close);
        lifted.arrays.push_back({arrays, std::move(bytes)});
        bytes = {};
        at = *close;
      }
      ++arrays;
      continue;
    }
    if (text[at] != '"') continue;
    bool plain = true;
    std::size_t end = at + 1;
    while (end < text.size() && text[end] != '"') {
      // Eight plain bytes at a time, as far as they go.
      while (end + 8 <= text.size() && !word_stops_plain_run(text.data() + end)) end += 8;
      if (end >= text.size() || text[end] == '"') break;
      const auto byte = static_cast<unsigned char>(text[end]);
      if (byte == '\\') {
        plain = false;
        end += 2;
        continue;
      }
      if (byte < 0x20 || byte >= 0x80) plain = false;
      ++end;
    }
    if (end >= text.size()) break;  // not closed: the reader says what is wrong
    const std::size_t length = end - at - 1;
    if (plain && length >= lifted_length) {
      lift(at, end);
      lifted.strings.push_back({strings, text.substr(at + 1, length)});
    }
    ++strings;
    at = end;
  }
  if (!lifted.strings.empty() || !lifted.arrays.empty()) lifted.text.append(text.substr(copied));
  return lifted;
}

// Builds a value from a reader's events as nlohmann's own value builder does (a member named
// twice keeps the last value), but takes strings and keys by moving them: a big string is not
// copied once more on its way into the value.
class ValueBuilder {
 public:
  using json = nlohmann::json;
  explicit ValueBuilder(json& root) : root_(root) {}

  bool null() { return add(nullptr) != nullptr; }
  bool boolean(bool value) { return add(value) != nullptr; }
  bool number_integer(json::number_integer_t value) { return add(value) != nullptr; }
  bool number_unsigned(json::number_unsigned_t value) { return add(value) != nullptr; }
  bool number_float(json::number_float_t value, const json::string_t&) {
    return add(value) != nullptr;
  }
  bool string(json::string_t& value) { return add(std::move(value)) != nullptr; }
  bool binary(json::binary_t& value) { return add(std::move(value)) != nullptr; }
  bool start_object(std::size_t) { return open(add(json::value_t::object)); }
  bool start_array(std::size_t) { return open(add(json::value_t::array)); }
  bool key(json::string_t& name) {
    member_ = &open_.back()->get_ref<json::object_t&>()[std::move(name)];
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

 private:
  template <typename Value>
  json* add(Value&& value) {
    if (open_.empty()) {
      root_ = json(std::forward<Value>(value));
      return &root_;
    }
    json& container = *open_.back();
    if (container.is_array()) {
      auto& items = container.get_ref<json::array_t&>();
      items.emplace_back(std::forward<Value>(value));
      return &items.back();
    }
    *member_ = json(std::forward<Value>(value));
    return member_;
  }
  bool open(json* container) {
    open_.push_back(container);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  std::vector<json*> open_;  // the arrays and objects being read, innermost last
  json* member_ = nullptr;   // the member of the innermost object whose value comes next
};

// Reads the value as nlohmann's own reader does, in the same single pass, but stops at the first
// array or object deeper than max_nesting; what was read before it stays in the value. A
// byte argument (ByteArguments) whose items are all whole numbers from 0 to 255 is kept as bytes (a
// JSON binary value), not as one JSON value of 16 bytes per item; any other item makes it an array
// like any other.
class LimitedReader {
 public:
  using json = nlohmann::json;
  LimitedReader(json& root, const ByteArguments& bytes, int max_nesting,
                std::span<const LiftedString> strings, std::span<LiftedArray> arrays)
      : dom_(root),
        byte_arguments_(bytes),
        max_nesting_(max_nesting),
        lifted_(strings),
        lifted_arrays_(arrays) {}

  bool null() { return flush() && dom_.null(); }
  bool boolean(bool value) { return flush() && dom_.boolean(value); }
  bool number_integer(json::number_integer_t value) {
    return flush() && dom_.number_integer(value);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (collecting_ && value <= 255) {
      bytes_.push_back(static_cast<std::uint8_t>(value));
      return true;
    }
    return flush() && dom_.number_unsigned(value);
  }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    return flush() && dom_.number_float(value, text);
  }
  bool string(json::string_t& value) {
    put_back(value);
    if (depth_ == 1 && (member_ == "cmd" || member_ == "command")) command_ = value;
    return flush() && dom_.string(value);
  }
  bool binary(json::binary_t& value) { return flush() && dom_.binary(value); }
  bool key(json::string_t& value) {
    put_back(value);
    if (depth_ == 1) {
      // The keyed script writes its own members before the page's text: a member named twice
      // would let that text speak for the script.
      if (std::find(members_.begin(), members_.end(), value) != members_.end()) {
        twice_ = true;
        return false;
      }
      members_.push_back(value);
      member_ = value;
    }
    in_byte_argument_ = depth_ == 2 && member_ == "args" && is_byte_argument(value);
    return dom_.key(value);
  }
  bool start_object(std::size_t size) { return flush() && deeper() && dom_.start_object(size); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t size) {
    std::vector<std::uint8_t>* lifted = lifted_array();
    if (!flush() || !deeper()) return false;
    if (in_byte_argument_ && depth_ == 3) {
      in_byte_argument_ = false;
      collecting_ = true;
      if (lifted != nullptr) bytes_ = std::move(*lifted);
      return true;
    }
    if (!dom_.start_array(size)) return false;
    if (lifted == nullptr) return true;
    // The items as the reader would have read them.
    return std::all_of(lifted->begin(), lifted->end(),
                       [this](std::uint8_t byte) { return dom_.number_unsigned(byte); });
  }
  bool end_array() {
    --depth_;
    if (collecting_ && !bytes_.empty()) {
      collecting_ = false;
      json::binary_t bytes(std::move(bytes_));
      return dom_.binary(bytes);
    }
    return flush() && dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const json::exception& failure) {
    return dom_.parse_error(position, token, failure);
  }

  bool too_deep() const { return too_deep_; }
  bool named_twice() const { return twice_; }

 private:
  bool deeper() {
    if (++depth_ <= max_nesting_) return true;
    too_deep_ = true;
    return false;
  }

  // A lifted string's bytes in place of the empty string read for it.
  void put_back(json::string_t& value) {
    if (!lifted_.empty() && lifted_.front().ordinal == strings_read_) {
      value.assign(lifted_.front().bytes);
      lifted_ = lifted_.subspan(1);
    }
    ++strings_read_;
  }

  // The items of a lifted array, when the array the reader meets now is one.
  std::vector<std::uint8_t>* lifted_array() {
    std::vector<std::uint8_t>* items = nullptr;
    if (!lifted_arrays_.empty() && lifted_arrays_.front().ordinal == arrays_read_) {
      items = &lifted_arrays_.front().bytes;
      lifted_arrays_ = lifted_arrays_.subspan(1);
    }
    ++arrays_read_;
    return items;
  }

  bool is_byte_argument(std::string_view name) const {
    return byte_arguments_.takes_bytes(command_, name);
  }

  // Bytes collected so far become the array's items after all.
  bool flush() {
    if (!collecting_) return true;
    collecting_ = false;
    if (!dom_.start_array(bytes_.size())) return false;
    for (const std::uint8_t byte : bytes_) {
      if (!dom_.number_unsigned(byte)) return false;
    }
    bytes_ = {};
    return true;
  }

  ValueBuilder dom_;
  const ByteArguments& byte_arguments_;
  int max_nesting_;
  std::span<const LiftedString> lifted_;  // those not yet put back
  std::size_t strings_read_ = 0;
  std::span<LiftedArray> lifted_arrays_;  // those not yet put back
  std::size_t arrays_read_ = 0;
  int depth_ = 0;
  bool too_deep_ = false;
  std::vector<std::string> members_;  // the member names of the outermost object
  bool twice_ = false;
  std::string member_;   // the last member name of the outermost object
  std::string command_;  // the call's command, once read
  bool in_byte_argument_ = false;
  bool collecting_ = false;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

CallRead read_call_json(std::string_view text, const ByteArguments& bytes, int max_nesting,
                        nlohmann::json& value) {
  LiftedText lifted = lift_long_parts(text);
  const bool any = !lifted.strings.empty() || !lifted.arrays.empty();
  const std::string_view read = any ? std::string_view(lifted.text) : text;
  LimitedReader reader(value, bytes, max_nesting, lifted.strings, lifted.arrays);
  if (nlohmann::json::sax_parse(read.begin(), read.end(), &reader)) return CallRead::whole;
  if (reader.named_twice()) return CallRead::twice;
  return reader.too_deep() ? CallRead::too_deep : CallRead::invalid;
}

namespace {

// A string of ASCII text written as nlohmann's writer writes it, a run of plain bytes at a time;
// false, with nothing written, for text with any other byte (that goes to nlohmann's writer,
// which replaces what is not UTF-8).
bool write_ascii_string(std::string& out, const std::string& text) {
  const std::size_t start = out.size();
  out.reserve(start + text.size() + 2);
  out += '"';
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  for (const char* at = run; at != end; ++at) {
    while (end - at >= 8 && !word_stops_plain_run(at)) at += 8;
    if (at == end) break;
    const auto byte = static_cast<unsigned char>(*at);
    if (byte >= 0x20 && byte != '"' && byte != '\\' && byte < 0x80) continue;
    if (byte >= 0x80) {
      out.resize(start);
      return false;
    }
    out.append(run, at);
    run = at + 1;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        constexpr char hex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xf]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(run, end);
  out += '"';
  return true;
}

}  // namespace

// A string (the answer that can be big: a path, a file's text) is written a run at a time;
// anything else by nlohmann's writer.
void append_json(std::string& out, const nlohmann::json& value) {
  if (value.is_string() && write_ascii_string(out, value.get_ref<const std::string&>())) return;
  out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace shell
