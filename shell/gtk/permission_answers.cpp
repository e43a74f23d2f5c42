#include "permission_answers.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace shell::gtk {
namespace {

// Reads the answers from the file's text as the JSON parser meets them: no document of the whole
// file is made, and the parser is the one that reads the bridge's calls (text as const char*).
// Only strings two objects deep count; where a key comes twice the last one counts, as in a JSON
// object.
class AnswersReader {
 public:
  using json = nlohmann::json;

  // What the text answers; nothing when it is not JSON or not an object.
  static PermissionAnswers read(std::string_view text) {
    AnswersReader reader;
    const char* end = text.data() + text.size();
    if (!json::sax_parse(text.data(), end, &reader) || !reader.object_) return {};
    return std::move(reader.answers_);
  }

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool string(json::string_t& text) {
    if (answering() && (text == "allow" || text == "block")) {
      answers_[origin_][kind_] = text == "allow";
    }
    return true;
  }
  bool start_object(std::size_t) {
    if (depth_ == 0) object_ = true;
    ++depth_;
    return true;
  }
  bool key(json::string_t& name) {
    if (depth_ == 1 && object_) {
      origin_ = name;
      answers_.erase(origin_);
    } else if (answering()) {
      kind_ = name;
      if (auto site = answers_.find(origin_); site != answers_.end()) {
        site->second.erase(kind_);
        if (site->second.empty()) answers_.erase(site);
      }
    }
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    ++depth_;
    ++arrays_;
    return true;
  }
  bool end_array() {
    --depth_;
    --arrays_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // Inside the object of one origin, itself inside the top object.
  bool answering() const { return object_ && depth_ == 2 && arrays_ == 0; }

  int depth_ = 0;
  int arrays_ = 0;
  bool object_ = false;  // the text is an object
  std::string origin_;
  std::string kind_;
  PermissionAnswers answers_;
};

}  // namespace

PermissionAnswers read_permission_answers(std::string_view text) {
  return AnswersReader::read(text);
}

std::string write_permission_answers(const PermissionAnswers& answers) {
  nlohmann::json kept = nlohmann::json::object();
  for (const auto& [site, kinds] : answers) {
    for (const auto& [kind, allowed] : kinds) kept[site][kind] = allowed ? "allow" : "block";
  }
  return kept.dump(2) + "\n";
}

}  // namespace shell::gtk
