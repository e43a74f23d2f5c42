#include "shell/backend/keyed_script.hpp"

#include <nlohmann/json.hpp>

#include "wire_message.hpp"

namespace shell {
namespace {

void fill(std::string& script, std::string_view slot, std::string_view text) {
  script.replace(script.find(slot), slot.size(), text);
}

}  // namespace

std::string keyed_script(std::string_view key, std::string_view transport) {
  std::string script(keyed_script_template);
  // The transport first: the key's text could hold the other slot's name.
  fill(script, "@TRANSPORT@", transport);
  fill(script, "@KEY_TEXT@",
       dump_json(nlohmann::json(dump_json(nlohmann::json(std::string(key))))));
  return script;
}

}  // namespace shell
