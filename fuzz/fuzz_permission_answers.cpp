// Fuzzes the reader of the kept permission answers (permissions.json in the profile, read from
// the disk as it is found there). A damaged file never grants anything: text that is not JSON
// answers nothing at all, and what a JSON text answers is exactly what the document says, two
// objects deep, with "allow" or "block" (the last of a key given twice). What is read is written
// back as the same answers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "permission_answers.hpp"

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "permission answers: %s\n", what);
  std::abort();
}

// The answers as the whole document says them.
shell::gtk::PermissionAnswers answers_of(const nlohmann::json& document) {
  shell::gtk::PermissionAnswers answers;
  if (!document.is_object()) return answers;
  for (const auto& [origin, kinds] : document.items()) {
    if (!kinds.is_object()) continue;
    for (const auto& [kind, answer] : kinds.items()) {
      if (answer == "allow" || answer == "block") answers[origin][kind] = answer == "allow";
    }
  }
  return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const shell::gtk::PermissionAnswers read = shell::gtk::read_permission_answers(text);
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) {
    check(read.empty(), "a text that is not JSON answers something");
    return 0;
  }
  check(read == answers_of(document), "the answers differ from the document's");
  check(shell::gtk::read_permission_answers(shell::gtk::write_permission_answers(read)) == read,
        "the written answers read differently");
  return 0;
}
