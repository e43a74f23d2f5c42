// The image group: a page makes images (for menu item and tray icons) from pixels, from an encoded
// file's bytes or from a file, and reads them back. Every image is a resource of its document,
// and none is over ImageLimits.
#include <cstdint>
#include <optional>

#include "basic_group.hpp"
#include "builtin_groups.hpp"
#include "image_arguments.hpp"
#include "native_files.hpp"
#include "page_objects.hpp"

namespace shell {
namespace {

class ImageGroup final : public BasicGroup {
 public:
  explicit ImageGroup(PageObjects& objects)
      : BasicGroup("image", &objects.resources()), objects_(objects) {
    on("new", [this](const CommandCall& call) -> CommandResult {
      auto image = read_pixels(call.command, call.args);
      if (!image) return image.error();
      return keep(call.caller, std::move(*image));
    });
    on("from_bytes",
       [this](const CommandCall& call, Arg<"bytes", const nlohmann::json&> value) -> CommandResult {
         // The bytes the bridge kept as bytes are decoded where they are, not copied first.
         if (value->is_binary() && value->get_binary().size() <= ImageLimits::max_encoded_bytes) {
           return decode(call.caller, value->get_binary());
         }
         auto bytes = read_byte_array(call.command, "bytes", value, ImageLimits::max_encoded_bytes);
         if (!bytes) return bytes.error();
         return decode(call.caller, *bytes);
       });
    // An image's pixels and an image file's bytes are big: the bridge keeps them as bytes.
    byte_argument("new", "rgba");
    byte_argument("from_bytes", "bytes");
    on("from_path", [this](const Caller& caller, Arg<"path", std::string> path) -> CommandResult {
      auto bytes = read_file(path);
      if (!bytes) return bytes.error();
      return decode(caller, *bytes);
    });
    on("rgba",
       [](Arg<"rid", const ImageResource&> image) { return nlohmann::json(image->image.rgba()); });
    on("size", [](Arg<"rid", const ImageResource&> image) {
      return nlohmann::json{{"width", image->image.width()}, {"height", image->image.height()}};
    });
  }

 private:
  CommandResult keep(const Caller& caller, Image image) {
    const std::uint32_t rid = objects_.resources().add(
        caller.webview_label, caller.document, std::make_shared<ImageResource>(std::move(image)));
    return nlohmann::json(rid);
  }

  // What the decoder makes is an Image, within the limits like every other.
  CommandResult decode(const Caller& caller, std::span<const std::uint8_t> bytes) {
    auto image = objects_.backend().decode_image(bytes);
    if (!image) return errors::because("cannot read the image", image.error());
    return keep(caller, std::move(*image));
  }

  static Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
    if (!files::is_absolute(path)) {
      return Error{ErrorKind::invalid_argument, "the image path \"" + path + "\" is not absolute"};
    }
    const std::optional<std::uint64_t> size = files::regular_file_size(path);
    if (!size) return Error{ErrorKind::not_found, "there is no image file at \"" + path + "\""};
    if (*size > ImageLimits::max_encoded_bytes) {
      return Error{ErrorKind::invalid_argument, "the image file \"" + path + "\" holds " +
                                                    std::to_string(*size) +
                                                    " bytes, over the limit of " +
                                                    std::to_string(ImageLimits::max_encoded_bytes)};
    }
    // C streams, not iostreams: the program carries no iostream code.
    const files::FilePtr in = files::open_for_reading(path);
    if (!in) return errors::platform("cannot open \"" + path + "\"");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
    // A file that grew meanwhile is read only up to the size checked; one that shrank is short.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in.get()));
    return bytes;
  }

  PageObjects& objects_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_image_group(PageObjects& objects) {
  return std::make_unique<ImageGroup>(objects);
}

}  // namespace shell
