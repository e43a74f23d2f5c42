// The resources group: a page releases an object the shell holds for it.
#include "basic_group.hpp"
#include "builtin_groups.hpp"

namespace shell {
namespace {

class ResourcesGroup final : public BasicGroup {
 public:
  explicit ResourcesGroup(ResourceTable& resources)
      : BasicGroup("resources"), resources_(resources) {
    on("close", [this](const CommandCall& call) -> CommandResult {
      auto id = Arguments(call.command, call.args).uint32("rid");
      if (!id) return id.error();
      if (!resources_.close(call.caller.webview_label, *id)) {
        return Error{"resource id " + std::to_string(*id) + " is not held for this webview"};
      }
      return nlohmann::json();
    });
  }

 private:
  ResourceTable& resources_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_resources_group(ResourceTable& resources) {
  return std::make_unique<ResourcesGroup>(resources);
}

}  // namespace shell
