// The resources group: a page releases an object the shell holds for it.
#include "basic_group.hpp"
#include "builtin_groups.hpp"

namespace shell {
namespace {

class ResourcesGroup final : public BasicGroup {
 public:
  explicit ResourcesGroup(ResourceTable& resources)
      : BasicGroup("resources"), resources_(resources) {
    on("close", [this](const Caller& caller, Arg<"rid", std::uint32_t> rid) -> CommandResult {
      if (!resources_.close(caller.webview_label, rid)) {
        return Error{ErrorKind::not_found,
                     "resource id " + std::to_string(rid) + " is not held for this webview"};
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
