// The bridge's own group: it answers the page script's channel-data fetch.
#include "basic_group.hpp"
#include "builtin_groups.hpp"

namespace shell {
namespace {

class BridgeGroup final : public BasicGroup {
 public:
  BridgeGroup() : BasicGroup(std::string(bridge_group_name)) {
    // Every answer of this bridge travels inline with its call; no channel ever holds data.
    on("fetch_channel_data", [](Arg<"id", const nlohmann::json&> id) -> CommandResult {
      return Error{ErrorKind::not_found, "channel " + dump(id) + " holds no data"};
    });
  }

 private:
  static std::string dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_bridge_group() { return std::make_unique<BridgeGroup>(); }

}  // namespace shell
