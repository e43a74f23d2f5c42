// Objects the shell holds for a page (images, menus, menu items, tray icons), by id, per webview.
// Each belongs to the document that made it; the resources group's close releases one, and a
// document that goes away releases all of its own.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace shell {

class Resource {
 public:
  virtual ~Resource() = default;
  // The page let go of it (closed, or its document is gone): undo what it shows on screen.
  // Not called when the whole table goes with the shell.
  virtual void released() {}
};

// A resource type kept in the table: one class, nothing derived from it, so that the type it is
// added as is the type it is.
template <class T>
concept HeldResource = std::derived_from<T, Resource> && std::is_final_v<T>;

class ResourceTable {
 public:
  // Keeps `resource` for the webview's `document` and gives its id (never 0, never used twice).
  template <HeldResource T>
  std::uint32_t add(std::string_view webview_label, std::string_view document,
                    std::shared_ptr<T> resource) {
    const std::uint32_t id = next_id_++;
    entries_[{std::string(webview_label), id}] =
        Entry{std::string(document), &kind_of<T>, std::move(resource)};
    return id;
  }
  template <HeldResource T>
  std::uint32_t add(std::string_view webview_label, std::shared_ptr<T> resource) {
    return add(webview_label, {}, std::move(resource));
  }

  // The webview's resource `id` when it is a T; null otherwise. The kind kept beside it says what
  // it is (the program is built without run-time type information).
  template <HeldResource T>
  std::shared_ptr<T> get(std::string_view webview_label, std::uint32_t id) const {
    auto found = entries_.find({std::string(webview_label), id});
    if (found == entries_.end() || found->second.kind != &kind_of<T>) return nullptr;
    return std::static_pointer_cast<T>(found->second.resource);
  }

  // Releases the webview's resource `id`; false when it has none of that id.
  bool close(std::string_view webview_label, std::uint32_t id) {
    auto found = entries_.find({std::string(webview_label), id});
    if (found == entries_.end()) return false;
    std::shared_ptr<Resource> resource = std::move(found->second.resource);
    entries_.erase(found);
    resource->released();
    return true;
  }

  // Releases what the webview's `document` holds; an empty `document` stands for every document
  // of the webview.
  void close_document(std::string_view webview_label, std::string_view document) {
    release_where([&](const std::string& webview, const Entry& entry) {
      return webview == webview_label && (document.empty() || entry.document == document);
    });
  }

  // Releases what the webview's other documents hold (not what belongs to no document).
  void close_other_documents(std::string_view webview_label, std::string_view document) {
    release_where([&](const std::string& webview, const Entry& entry) {
      return webview == webview_label && !entry.document.empty() && entry.document != document;
    });
  }

  void close_all(std::string_view webview_label) { close_document(webview_label, {}); }

  std::size_t size() const { return entries_.size(); }

 private:
  // One object per resource type; its address names the type.
  template <class T>
  static constexpr char kind_of = 0;

  struct Entry {
    std::string document;
    const char* kind = nullptr;
    std::shared_ptr<Resource> resource;
  };

  template <class Predicate>
  void release_where(Predicate matches) {
    // Released after they are out of the table, so that what released() does sees them gone.
    std::vector<std::shared_ptr<Resource>> released;
    for (auto entry = entries_.begin(); entry != entries_.end();) {
      if (matches(entry->first.first, entry->second)) {
        released.push_back(std::move(entry->second.resource));
        entry = entries_.erase(entry);
      } else {
        ++entry;
      }
    }
    for (const auto& resource : released) resource->released();
  }

  std::map<std::pair<std::string, std::uint32_t>, Entry> entries_;
  std::uint32_t next_id_ = 1;
};

}  // namespace shell
