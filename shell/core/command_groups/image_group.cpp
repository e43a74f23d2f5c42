// The image group: a page makes images (for menu item and tray icons) from pixels, from an encoded
// file's bytes or from a file, and reads them back. Every image is a resource of its document,
// and none is over ImageLimits.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "basic_group.hpp"
#include "builtin_groups.hpp"
#include "page_objects.hpp"

namespace shell {
namespace {

class ImageGroup final : public BasicGroup {
 public:
  explicit ImageGroup(PageObjects& objects) : BasicGroup("image"), objects_(objects) {
    on("new", [this](const CommandCall& call) -> CommandResult {
      const Arguments args(call.command, call.args);
      auto image = image_from_rgba(call.command, args.value("rgba"), args.value("width"),
                                   args.value("height"));
      if (!image) return image.error();
      return keep(call, std::move(*image));
    });
    on("from_bytes", [this](const CommandCall& call) -> CommandResult {
      auto bytes =
          read_byte_array(call.command, "bytes", Arguments(call.command, call.args).value("bytes"),
                          ImageLimits::max_encoded_bytes);
      if (!bytes) return bytes.error();
      return decode(call, *bytes);
    });
    on("from_path", [this](const CommandCall& call) -> CommandResult {
      auto path = Arguments(call.command, call.args).string("path");
      if (!path) return path.error();
      auto bytes = read_file(*path);
      if (!bytes) return bytes.error();
      return decode(call, *bytes);
    });
    on("rgba", [this](const CommandCall& call) -> CommandResult {
      auto image = find(call);
      if (!image) return image.error();
      return nlohmann::json((*image)->image.rgba);
    });
    on("size", [this](const CommandCall& call) -> CommandResult {
      auto image = find(call);
      if (!image) return image.error();
      return nlohmann::json{{"width", (*image)->image.width}, {"height", (*image)->image.height}};
    });
  }

 private:
  CommandResult keep(const CommandCall& call, Image image) {
    const std::uint32_t rid =
        objects_.resources().add(call.caller.webview_label, call.caller.document,
                                 std::make_shared<ImageResource>(std::move(image)));
    return nlohmann::json(rid);
  }

  CommandResult decode(const CommandCall& call, std::span<const std::uint8_t> bytes) {
    if (objects_.backend() == nullptr) return Error{"this shell cannot decode images"};
    auto image = objects_.backend()->decode_image(bytes);
    if (!image) return Error{"cannot read the image: " + image.error_text()};
    // A decoder's word is checked too: nothing over the limits is ever held.
    if (image->rgba.empty()) return Error{"cannot read the image: it has no pixels"};
    if (Status fits = check_image(*image); !fits) return fits.error();
    return keep(call, std::move(*image));
  }

  static Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
    const std::filesystem::path file(path);
    std::error_code error;
    if (!file.is_absolute()) return Error{"the image path \"" + path + "\" is not absolute"};
    if (!std::filesystem::is_regular_file(file, error)) {
      return Error{"there is no image file at \"" + path + "\""};
    }
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return Error{"cannot read \"" + path + "\": " + error.message()};
    if (size > ImageLimits::max_encoded_bytes) {
      return Error{"the image file \"" + path + "\" holds " + std::to_string(size) +
                   " bytes, over the limit of " + std::to_string(ImageLimits::max_encoded_bytes)};
    }
    // C streams, not iostreams: the program carries no iostream code.
#ifdef _WIN32
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(_wfopen(file.c_str(), L"rb"), std::fclose);
#else
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
#endif
    if (!in) return Error{"cannot open \"" + path + "\""};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A file that grew meanwhile is read only up to the size checked; one that shrank is short.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in.get()));
    return bytes;
  }

  Result<std::shared_ptr<ImageResource>> find(const CommandCall& call) {
    auto rid = Arguments(call.command, call.args).uint32("rid");
    if (!rid) return rid.error();
    return page_resource<ImageResource>(objects_, call.caller.webview_label, *rid, "an image");
  }

  PageObjects& objects_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_image_group(PageObjects& objects) {
  return std::make_unique<ImageGroup>(objects);
}

}  // namespace shell
