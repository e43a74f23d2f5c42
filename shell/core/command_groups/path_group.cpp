// The path group: the path utilities, and the folders of the user, the system and the app.
#include <array>

#include "basic_group.hpp"
#include "builtin_groups.hpp"

namespace shell {
namespace {

// A folder the page may name: a system folder, or one of the application's own beneath one.
struct FolderName {
  std::string_view name;
  SystemFolder base;
  std::string_view below;  // "" for the system folder itself; "@" + ... for the app's folders
};

constexpr std::string_view app_folder = "@";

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
  PathGroup(const CommandBackend* backend, std::string identifier, paths::Style style,
            std::string working_directory)
      : BasicGroup("path"),
        backend_(backend),
        identifier_(std::move(identifier)),
        style_(style),
        working_directory_(std::move(working_directory)) {
    on("normalize", [this](const CommandCall& call) -> CommandResult {
      auto path = Arguments(call.command, call.args).string("path");
      if (!path) return path.error();
      return nlohmann::json(paths::normalize(*path, style_));
    });
    on("join", [this](const CommandCall& call) -> CommandResult {
      auto parts = Arguments(call.command, call.args).strings("paths");
      if (!parts) return parts.error();
      return nlohmann::json(paths::join(*parts, style_));
    });
    on("resolve", [this](const CommandCall& call) -> CommandResult {
      auto parts = Arguments(call.command, call.args).strings("paths");
      if (!parts) return parts.error();
      return nlohmann::json(paths::resolve(*parts, working_directory_, style_));
    });
    on("dirname", [this](const CommandCall& call) -> CommandResult {
      auto path = Arguments(call.command, call.args).string("path");
      if (!path) return path.error();
      return nlohmann::json(paths::dirname(*path, style_));
    });
    on("basename", [this](const CommandCall& call) -> CommandResult {
      const Arguments args(call.command, call.args);
      auto path = args.string("path");
      if (!path) return path.error();
      auto ext = args.optional_string("ext");
      if (!ext) return ext.error();
      return nlohmann::json(paths::basename(*path, *ext, style_));
    });
    on("extname", [this](const CommandCall& call) -> CommandResult {
      auto path = Arguments(call.command, call.args).string("path");
      if (!path) return path.error();
      return nlohmann::json(paths::extname(*path, style_));
    });
    on("is_absolute", [this](const CommandCall& call) -> CommandResult {
      auto path = Arguments(call.command, call.args).string("path");
      if (!path) return path.error();
      return nlohmann::json(paths::is_absolute(*path, style_));
    });
    on("resolve_directory", [this](const CommandCall& call) { return resolve_directory(call); });
  }

 private:
  CommandResult resolve_directory(const CommandCall& call) const {
    const Arguments args(call.command, call.args);
    auto directory = args.string("directory");
    if (!directory) return directory.error();
    auto below = args.optional_string("path");
    if (!below) return below.error();
    const FolderName* folder = nullptr;
    for (const FolderName& candidate : folder_names) {
      if (candidate.name == *directory) folder = &candidate;
    }
    if (folder == nullptr) return Error{"unknown directory " + *directory};
    if (backend_ == nullptr) return Error{"this platform tells no folders"};
    auto base = backend_->folder(folder->base);
    if (!base) return base.error();
    std::vector<std::string> parts{std::move(*base)};
    if (folder->below.starts_with(app_folder)) {
      parts.push_back(identifier_);
      parts.emplace_back(folder->below.substr(app_folder.size()));
    }
    if (*below) parts.push_back(**below);
    return nlohmann::json(paths::join(parts, style_));
  }

  const CommandBackend* backend_;
  std::string identifier_;
  paths::Style style_;
  std::string working_directory_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_path_group(const CommandBackend* backend, std::string identifier,
                                              paths::Style style, std::string working_directory) {
  return std::make_unique<PathGroup>(backend, std::move(identifier), style,
                                     std::move(working_directory));
}

}  // namespace shell
