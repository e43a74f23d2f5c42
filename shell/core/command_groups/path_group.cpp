// The path group: the path utilities, and the folders of the user, the system and the app.
#include <array>

#include "basic_group.hpp"
#include "builtin_groups.hpp"

namespace shell {
namespace {

// A folder the page may name: a system folder, or one of the application's own beneath one.
struct FolderName {
  // These views point at string literals, so the table needs no storage of its own and can be
  // constexpr.
  std::string_view name;
  SystemFolder base;
  std::string_view below;  // "" for the system folder itself; "@" + ... for the app's folders
};

// A marker that resolve_directory replaces with the application's identifier; it does not appear
// in the resulting path.
constexpr std::string_view app_folder = "@";

// The size must match the number of rows. Too small does not compile, but too large does: the
// spare rows would have an empty name and so match an empty directory argument.
constexpr std::array<FolderName, 23> folder_names{{
    {"audio", SystemFolder::audio, ""},
    {"cache", SystemFolder::cache, ""},
    {"config", SystemFolder::config, ""},
    {"data", SystemFolder::data, ""},
    {"local_data", SystemFolder::local_data, ""},
    {"desktop", SystemFolder::desktop, ""},
    {"document", SystemFolder::document, ""},
    {"download", SystemFolder::download, ""},
    {"executable", SystemFolder::executable, ""},
    {"font", SystemFolder::font, ""},
    {"home", SystemFolder::home, ""},
    {"picture", SystemFolder::picture, ""},
    {"public", SystemFolder::public_share, ""},
    {"resource", SystemFolder::resource, ""},
    {"runtime", SystemFolder::runtime, ""},
    {"temp", SystemFolder::temp, ""},
    {"template", SystemFolder::template_folder, ""},
    {"video", SystemFolder::video, ""},
    {"app_config", SystemFolder::config, app_folder},
    {"app_data", SystemFolder::data, app_folder},
    {"app_local_data", SystemFolder::local_data, app_folder},
    {"app_cache", SystemFolder::cache, app_folder},
    {"app_log", SystemFolder::local_data, "@logs"},
}};

class PathGroup final : public BasicGroup {
 public:
  // The working directory is taken once, here; "resolve" keeps using it even if the process later
  // moves elsewhere.
  PathGroup(const CommandBackend& backend, std::string identifier, paths::Style style,
            std::string working_directory)
      : BasicGroup("path"),
        backend_(backend),
        identifier_(std::move(identifier)),
        style_(style),
        working_directory_(std::move(working_directory)) {
    on("normalize",
       [this](Arg<"path", std::string> path) { return paths::normalize(path, style_); });
    on("join",
       [this](Arg<"paths", std::vector<std::string>> parts) { return paths::join(parts, style_); });
    on("resolve", [this](Arg<"paths", std::vector<std::string>> parts) {
      // Relative parts start from the stored working directory: with "/work", the parts "a" and
      // "../b" give "/work/b".
      return paths::resolve(parts, working_directory_, style_);
    });
    on("dirname", [this](Arg<"path", std::string> path) { return paths::dirname(path, style_); });
    on("basename",
       [this](Arg<"path", std::string> path, Arg<"ext", std::optional<std::string>> ext) {
         // The base name is a part of the path: the path is cut down to it, not copied.
         const std::string_view base = paths::basename_part(path, ext, style_);
         // `base` points into `path`, so the offset must be taken before the path is altered. The
         // end is cut first because cutting the front would shift the offset. For "/a/b.txt/" and
         // ".txt", base is "b" at 3: resize(4) leaves "/a/b", and erasing 3 characters leaves "b".
         const auto from = static_cast<std::size_t>(base.data() - path.data());
         path.resize(from + base.size());
         path.erase(0, from);
         return path;
       });
    on("extname", [this](Arg<"path", std::string> path) { return paths::extname(path, style_); });
    on("is_absolute",
       [this](Arg<"path", std::string> path) { return paths::is_absolute(path, style_); });
    on("resolve_directory", [this](Arg<"directory", std::string> directory,
                                   Arg<"path", std::optional<std::string>> below) {
      return resolve_directory(directory, below);
    });
  }

 private:
  CommandResult resolve_directory(const std::string& directory,
                                  const std::optional<std::string>& below) const {
    const FolderName* folder = nullptr;
    for (const FolderName& candidate : folder_names) {
      // There is no break: the names in the table are distinct, so at most one row matches.
      if (candidate.name == directory) folder = &candidate;
    }
    if (folder == nullptr) return Error{ErrorKind::not_found, "unknown directory " + directory};
    auto base = backend_.folder(folder->base);
    if (!base) return base.error();
    std::vector<std::string> parts{std::move(*base)};
    // For "app_log" with base "/d" and identifier "app", the parts are "/d", "app" and "logs",
    // giving "/d/app/logs". For "app_data" the rest after the marker is empty, and join passes
    // over empty parts.
    if (folder->below.starts_with(app_folder)) {
      parts.push_back(identifier_);
      parts.emplace_back(folder->below.substr(app_folder.size()));
    }
    // Joined, not resolved: a `below` that begins with a separator still lands beneath the folder,
    // so "/d" and "/x" give "/d/x".
    if (below) parts.push_back(*below);
    return nlohmann::json(paths::join(parts, style_));
  }

  // Asked for the folder on each call and not owned: it must outlive the group.
  const CommandBackend& backend_;
  std::string identifier_;
  paths::Style style_;
  std::string working_directory_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_path_group(const CommandBackend& backend, std::string identifier,
                                              paths::Style style, std::string working_directory) {
  return std::make_unique<PathGroup>(backend, std::move(identifier), style,
                                     std::move(working_directory));
}

}  // namespace shell
