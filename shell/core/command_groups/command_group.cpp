#include "command_group.hpp"

#include <cmath>
#include <limits>

namespace shell {

std::string group_not_found_text(std::string_view group) {
  return "plugin " + std::string(group) + " not found";
}

std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

Status check_dispatch(const Proceed& call, const CommandGroups& groups) {
  if (call.name.kind == CommandKind::application) {
    return Error{ErrorKind::not_found, command_not_found_text(call.name.full)};
  }
  if (!groups.has_group(call.name.group)) {
    return Error{ErrorKind::not_found, group_not_found_text(call.name.group)};
  }
  if (!groups.handles(call.name.group, call.name.command)) {
    return Error{ErrorKind::not_found, command_not_found_text(call.name.command)};
  }
  return Status::ok();
}

CommandResult GroupRegistry::dispatch(const CommandName& name, const CommandCall& call) const {
  if (name.kind == CommandKind::application) {
    return Error{ErrorKind::not_found, command_not_found_text(name.full)};
  }
  CommandGroup* group = find(name.group);
  if (group == nullptr) return Error{ErrorKind::not_found, group_not_found_text(name.group)};
  return group->invoke(call);
}

void GroupRegistry::add(std::unique_ptr<CommandGroup> group) {
  // The name is copied out first because name() returns a view and the next line moves the group
  // away. Adding a second group of the same name replaces and destroys the first.
  std::string name(group->name());
  groups_[std::move(name)] = std::move(group);
}

// The registry keeps ownership; the pointer is good until the group is replaced or the registry is
// destroyed.
CommandGroup* GroupRegistry::find(std::string_view name) const {
  auto found = groups_.find(name);
  return found == groups_.end() ? nullptr : found->second.get();
}

bool GroupRegistry::handles(std::string_view group, std::string_view command) const {
  const CommandGroup* found = find(group);
  return found != nullptr && found->handles(command);
}

bool GroupRegistry::takes_bytes(std::string_view command, std::string_view argument) const {
  const CommandName name = parse_command_name(command);
  if (name.kind != CommandKind::group) return false;
  const CommandGroup* found = find(name.group);
  return found != nullptr && found->takes_bytes(name.command, argument);
}

void GroupRegistry::document_gone(std::string_view webview_label, std::string_view document) {
  for (auto& [name, group] : groups_) group->document_gone(webview_label, document);
}

Error Arguments::invalid(const char* name, std::string_view expected) const {
  return errors::invalid_argument(command_, name, expected);
}

Error Arguments::missing(const char* name) const {
  return errors::missing_argument(command_, name);
}

const nlohmann::json& Arguments::value(const char* name) const {
  // Static, so that the reference returned for a missing argument outlives the call. For a present
  // argument the reference points into the caller's JSON and lives as long as that does.
  static const nlohmann::json null_value;
  auto found = args_.find(name);
  return found == args_.end() ? null_value : *found;
}

Result<std::string> Arguments::string(const char* name) const {
  auto found = args_.find(name);
  // An explicit null counts as missing here and in the other typed readers. find() also gives
  // end() when the arguments are not a JSON object, so such a call reads as having none.
  if (found == args_.end() || found->is_null()) return missing(name);
  if (!found->is_string()) return invalid(name, "a string");
  return found->get<std::string>();
}

Result<std::optional<std::string>> Arguments::optional_string(const char* name) const {
  auto found = args_.find(name);
  if (found == args_.end() || found->is_null()) return std::optional<std::string>{};
  if (!found->is_string()) return invalid(name, "a string");
  return std::optional<std::string>{found->get<std::string>()};
}

std::optional<std::uint32_t> whole_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(number);
    }
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0 && number <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(number);
    }
  } else if (value.is_number_float()) {
    // Pages send every number as a double: accept the whole ones.
    const double number = value.get<double>();
    if (number >= 0 && number <= std::numeric_limits<std::uint32_t>::max() &&
        std::floor(number) == number) {
      return static_cast<std::uint32_t>(number);
    }
  }
  return std::nullopt;
}

Result<std::uint32_t> Arguments::uint32(const char* name) const {
  auto found = args_.find(name);
  if (found == args_.end() || found->is_null()) return missing(name);
  if (const std::optional<std::uint32_t> number = whole_number(*found)) return *number;
  return invalid(name, "a whole number from 0 to 4294967295");
}

Result<double> Arguments::number(const char* name) const {
  auto found = args_.find(name);
  if (found == args_.end() || found->is_null()) return missing(name);
  if (!found->is_number()) return invalid(name, "a number");
  return found->get<double>();
}

Result<bool> Arguments::boolean(const char* name) const {
  auto found = args_.find(name);
  if (found == args_.end() || found->is_null()) return missing(name);
  if (!found->is_boolean()) return invalid(name, "true or false");
  return found->get<bool>();
}

Result<bool> Arguments::boolean_or(const char* name, bool fallback) const {
  auto found = args_.find(name);
  // The fallback covers just a missing or null value; a value of the wrong type, such as "yes", is
  // still an error from boolean().
  if (found == args_.end() || found->is_null()) return fallback;
  return boolean(name);
}

Result<std::vector<std::string>> Arguments::strings(const char* name) const {
  auto found = args_.find(name);
  if (found == args_.end() || found->is_null()) return missing(name);
  if (!found->is_array()) return invalid(name, "an array of strings");
  std::vector<std::string> values;
  values.reserve(found->size());
  for (const auto& item : *found) {
    // One item that is not a string fails the whole argument; an empty array is accepted and gives
    // an empty list.
    if (!item.is_string()) return invalid(name, "an array of strings");
    values.push_back(item.get<std::string>());
  }
  return values;
}

Result<std::string> Arguments::label_or(std::string_view own) const {
  auto label = optional_string("label");
  if (!label) return label.error();
  // An empty string counts as a given label and is returned as it is.
  return label->value_or(std::string(own));
}

}  // namespace shell
