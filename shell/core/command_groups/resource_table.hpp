// Objects the shell holds for a page (images, menus, tray icons once groups make them), by id,
// per webview. The resources group's close releases one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  // Keeps `resource` for the webview and gives its id (never 0).
  std::uint32_t add(std::string_view webview_label, std::unique_ptr<Resource> resource) {
    const std::uint32_t id = next_id_++;
    resources_[{std::string(webview_label), id}] = std::move(resource);
    return id;
  }

  // Releases the webview's resource `id`; false when it has none of that id.
  bool close(std::string_view webview_label, std::uint32_t id) {
    return resources_.erase({std::string(webview_label), id}) != 0;
  }

  void close_all(std::string_view webview_label) {
    std::erase_if(resources_,
                  [&](const auto& entry) { return entry.first.first == webview_label; });
  }

  std::size_t size() const { return resources_.size(); }

 private:
  std::map<std::pair<std::string, std::uint32_t>, std::unique_ptr<Resource>> resources_;
  std::uint32_t next_id_ = 1;
};

}  // namespace shell
