// Images, menus and tray icons made by pages, through the real bridge over the headless backend:
// what each command answers, what the backend is shown, who hears of a click, and that nothing
// outlives the document that made it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app_config.hpp"
#include "bridge_rig.hpp"
#include "headless_platform.hpp"
#include "page_call_text.hpp"

namespace {

using bridge_rig::failed;
using bridge_rig::From;
using bridge_rig::ok;
using bridge_rig::Rig;
using nlohmann::json;

// The answer's value; fails the test when the call failed.
json value(const std::optional<json>& answer) {
  // The check does not stop the test, so a missing answer still needs something to return, and a
  // null value stands in for it. The whole answer is printed on failure, which shows the error
  // text the bridge gave.
  EXPECT_TRUE(answer && (*answer)["ok"] == true) << (answer ? answer->dump() : "no answer");
  return answer ? (*answer)["value"] : json();
}

// A JSON array of equal bytes for the rgba argument. Four bytes make a pixel, so pixels(4) fills a
// 1 x 1 image, and a distinct byte value lets a test tell one image from another.
json pixels(std::size_t count, int byte = 7) { return json(std::vector<int>(count, byte)); }

// Two pixels by one at 4 bytes each need exactly these 8 bytes, so taking the value out of the
// result is sound here.
shell::Image tiny() { return shell::Image::from_rgba(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}).value(); }

// Describes a caller by document token and webview. Ownership of images, menus and tray icons is
// tested by varying these two.
From document(const std::string& token, const std::string& webview = "main") {
  From from;
  from.document = token;
  from.webview = webview;  // in the window main, where the grant holds
  return from;
}

// Each test gets its own rig, and so its own bridge, backend record and resource table. The
// helpers go through the bridge as a page's call would, and the assertions then read the record to
// see what the backend was shown.
class PageObjects : public ::testing::Test {
 protected:
  PageObjects() {
    // A second window beside main. Tests need it to show that an app menu reaches more than one
    // window, that a popup can be sent elsewhere, and that another webview hears nothing of what
    // main owns.
    rig.record->windows.push_back({"side", "", "https://app.test/", 800, 600, std::nullopt, {}});
  }

  // The bridge answers a new menu with an object of rid, kind and id. The helpers keep just the
  // rid, which is what the other menu commands take.
  std::uint32_t menu(json options = json::object(), const From& from = {}) {
    return value(
        rig.call("plugin:menu|new", {{"kind", "Menu"}, {"options", options}}, from))["rid"];
  }
  std::uint32_t item(const std::string& kind, json options, const From& from = {}) {
    return value(rig.call("plugin:menu|new", {{"kind", kind}, {"options", options}}, from))["rid"];
  }
  const shell::Menu& shown(const std::string& window = "main") {
    // Static, so that the reference returned after a failed expectation stays valid. The
    // expectation records the failure, and the caller goes on with an empty menu instead of
    // reading through a null pointer.
    static const shell::Menu none;
    const shell::headless::HeadlessWindowRecord* shown_in = rig.record->window(window);
    EXPECT_TRUE(shown_in && shown_in->menu) << "no page menu in " << window;
    return shown_in && shown_in->menu ? *shown_in->menu : none;
  }
  void listen(const std::string& event, std::uint32_t handler, const From& from = {}) {
    // Passing the answer through value makes a refused registration fail here, not later as an
    // event that puzzlingly never arrives.
    value(rig.call("plugin:event|listen",
                   {{"event", event}, {"handler", handler}, {"target", {{"kind", "Any"}}}}, from));
  }
  // The events delivered to the webview, as {document, event, payload}.
  std::vector<json> heard(const std::string& webview = "main") {
    std::vector<json> events;
    // Keeps just the three fields the tests compare, so that whole lists can be matched without
    // naming the rest of a delivery.
    for (const json& delivery : rig.deliveries(webview)) {
      events.push_back({{"document", delivery["document"]},
                        {"event", delivery["event"]},
                        {"payload", delivery["payload"]}});
    }
    return events;
  }
  // Plays the backend reporting a used item, so it takes the id the backend was shown, not the id
  // the page chose. Tests that care whether the bridge recognised the id call page_menu_used
  // themselves.
  void click(const std::string& core_id) { rig.bridge->page_menu_used(core_id); }

  Rig rig;
};

TEST_F(PageObjects, ImagesFromPixelsAreHeldAndReadBack) {
  // Eight values for two pixels, low and high, so that a byte lost or treated as signed on the way
  // in or out would show.
  const json rgba = {1, 2, 3, 4, 250, 251, 252, 253};
  const auto rid =
      value(rig.call("plugin:image|new", {{"rgba", rgba}, {"width", 2}, {"height", 1}}));
  EXPECT_EQ(rig.call("plugin:image|size", {{"rid", rid}}), ok({{"width", 2}, {"height", 1}}));
  EXPECT_EQ(rig.call("plugin:image|rgba", {{"rid", rid}}), ok(rgba));
  // Another webview has no such image; closed, it is gone.
  EXPECT_EQ(rig.call("plugin:image|size", {{"rid", rid}}, document("doc-9", "side")),
            failed("resource id " + rid.dump() + " is not an image of this page"));
  EXPECT_EQ(rig.call("plugin:resources|close", {{"rid", rid}}), ok(nullptr));
  EXPECT_EQ(rig.call("plugin:image|rgba", {{"rid", rid}}),
            failed("resource id " + rid.dump() + " is not an image of this page"));
  // The closed image has left the table altogether. Being unreadable by its rid alone would not
  // prove that.
  EXPECT_EQ(rig.bridge->resources().size(), 0u);
}

TEST_F(PageObjects, ImagesOutsideTheLimitsOrMalformedAreRefused) {
  struct Case {
    json args;
    std::string error;
  };
  // The order of checks matters as much as the limits. The oversized cases send an empty rgba, yet
  // the error names the size, so the dimensions are judged before the bytes are counted. 8192 x
  // 8192 passes the limit per side but makes 67108864 pixels, four times the total allowed. A
  // value of 256, a fraction or a string is refused as an argument before any image is made.
  const Case cases[] = {
      {{{"rgba", json::array()}, {"width", 0}, {"height", 1}}, "an image has at least one pixel"},
      // A claimed size over the limits is refused before any byte is looked at.
      {{{"rgba", json::array()}, {"width", 8193}, {"height", 1}},
       "an image of 8193 x 1 pixels is over the limit of 8192 pixels a side"},
      {{{"rgba", json::array()}, {"width", 8192}, {"height", 8192}},
       "an image of 8192 x 8192 pixels is over the limit of 16777216 pixels"},
      {{{"rgba", pixels(7)}, {"width", 2}, {"height", 1}},
       "rgba holds 7 bytes; an image of 2 x 1 pixels needs 8 (4 a pixel)"},
      {{{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
       "invalid argument rgba of command new: expected an array of numbers from 0 to 255"},
      {{{"rgba", {1, 2, 3, 1.5}}, {"width", 1}, {"height", 1}},
       "invalid argument rgba of command new: expected an array of numbers from 0 to 255"},
      {{{"rgba", "AAAA"}, {"width", 1}, {"height", 1}},
       "invalid argument rgba of command new: expected an array of numbers from 0 to 255"},
      {{{"width", 1}, {"height", 1}}, "command new needs the argument rgba"},
      {{{"rgba", pixels(4)}, {"height", 1}}, "command new needs the argument width"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rig.call("plugin:image|new", c.args), failed(c.error)) << c.args.dump();
  }
  // A refused image must not leave an entry behind, or a page could fill the table with failed
  // calls.
  EXPECT_EQ(rig.bridge->resources().size(), 0u);
}

TEST_F(PageObjects, EncodedImagesGoThroughTheBackendsDecoder) {
  // The record has no decoder yet, which stands for a backend that cannot decode. The page gets an
  // error it can read, with the same "cannot read the image" opening that a decoder's own failure
  // gets below.
  EXPECT_EQ(rig.call("plugin:image|from_bytes", {{"bytes", {137, 80}}}),
            failed("cannot read the image: this shell cannot decode images"));

  std::vector<std::uint8_t> seen;
  rig.record->commands.decoder =
      [&](std::span<const std::uint8_t> bytes) -> shell::Result<shell::Image> {
    // Copied out, because the span merely refers to bytes owned by the caller and the test
    // compares them after the call has returned.
    seen.assign(bytes.begin(), bytes.end());
    if (bytes.size() < 2) return shell::Error{shell::ErrorKind::invalid_argument, "not an image"};
    return tiny();
  };
  const auto rid = value(rig.call("plugin:image|from_bytes", {{"bytes", {137, 80, 78}}}));
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{137, 80, 78}));
  EXPECT_EQ(rig.call("plugin:image|size", {{"rid", rid}}), ok({{"width", 2}, {"height", 1}}));
  EXPECT_EQ(rig.call("plugin:image|rgba", {{"rid", rid}}), ok(json(tiny().rgba())));

  EXPECT_EQ(rig.call("plugin:image|from_bytes", {{"bytes", {1}}}),
            failed("cannot read the image: not an image"));
  // The value -1 is stopped while the argument is read, with a different message from the
  // decoder's, so the decoder does not see a byte wrapped round to 255.
  EXPECT_EQ(rig.call("plugin:image|from_bytes", {{"bytes", {1, -1}}}),
            failed("invalid argument bytes of command from_bytes: expected an array of numbers "
                   "from 0 to 255"));
  // A decoder makes its images as everyone does (image_test.cpp): one over the limits never
  // reaches the page.
  rig.record->commands.decoder = [](std::span<const std::uint8_t>) {
    return shell::Image::from_rgba(20000, 1, std::vector<std::uint8_t>(20000u * 4, 0));
  };
  EXPECT_EQ(rig.call("plugin:image|from_bytes", {{"bytes", {1, 2}}}),
            failed("cannot read the image: an image of 20000 x 1 pixels is over the limit of "
                   "8192 pixels a side"));
  // Of all the calls above one succeeded, and its image is still open. The failures before and
  // after it added nothing.
  EXPECT_EQ(rig.bridge->resources().size(), 1u);
}

TEST_F(PageObjects, ImageFilesAreReadUpToTheLimitOnly) {
  // Counts the decoder's runs across the whole test. At the end it must be 1, for the small file:
  // the oversized, relative and missing paths are each refused before decoding.
  int decoded = 0;
  std::vector<std::uint8_t> seen;
  rig.record->commands.decoder =
      [&](std::span<const std::uint8_t> bytes) -> shell::Result<shell::Image> {
    ++decoded;
    seen.assign(bytes.begin(), bytes.end());
    return tiny();
  };
  // The random seed in the name helps keep runs from sharing a folder. Seeds can repeat, and
  // create_directories accepts a folder that is already there.
  const auto folder =
      std::filesystem::temp_directory_path() /
      ("corvel-image-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(folder);
  const auto small = folder / "icon.png";
  std::ofstream(small, std::ios::binary) << "PNGDATA";
  const auto big = folder / "bomb.png";
  {
    // One byte over the limit (sparse where the file system allows): refused by its size, never
    // read. Written by seeking, which works on every platform's streams.
    std::ofstream file(big, std::ios::binary);
    // Seeking to offset 33554432 and putting one byte makes a file of 33554433 bytes, the smallest
    // size that must be refused.
    file.seekp(static_cast<std::streamoff>(shell::ImageLimits::max_encoded_bytes));
    file.put('x');
  }
  // Checks the test's own set-up. If the stream had not produced the size meant, the refusal below
  // would prove nothing, so the test stops here.
  ASSERT_EQ(std::filesystem::file_size(big), shell::ImageLimits::max_encoded_bytes + 1);

  const auto rid = value(rig.call("plugin:image|from_path", {{"path", small.string()}}));
  EXPECT_EQ(std::string(seen.begin(), seen.end()), "PNGDATA");
  EXPECT_EQ(rig.call("plugin:image|size", {{"rid", rid}}), ok({{"width", 2}, {"height", 1}}));
  EXPECT_EQ(rig.call("plugin:image|from_path", {{"path", big.string()}}),
            failed("the image file \"" + big.string() +
                   "\" holds 33554433 bytes, over the limit "
                   "of 33554432"));
  EXPECT_EQ(rig.call("plugin:image|from_path", {{"path", "icon.png"}}),
            failed("the image path \"icon.png\" is not absolute"));
  EXPECT_EQ(rig.call("plugin:image|from_path", {{"path", (folder / "none.png").string()}}),
            failed("there is no image file at \"" + (folder / "none.png").string() + "\""));
  EXPECT_EQ(decoded, 1);
  std::filesystem::remove_all(folder);
}

TEST_F(PageObjects, AMenuIsBuiltReadAndChanged) {
  const auto image =
      value(rig.call("plugin:image|new", {{"rgba", pixels(4)}, {"width", 1}, {"height", 1}}));
  // Builds a whole tree in one call. Nested items are given as descriptions rather than rids, and
  // the bridge makes a resource for each, which is why the rids of the submenu and its items have
  // to be read back with the items command.
  const json made = value(rig.call(
      "plugin:menu|new",
      {{"kind", "Menu"},
       {"options",
        {{"id", "bar"},
         {"items",
          {{{"kind", "Submenu"},
            {"id", "edit"},
            {"text", "Edit"},
            {"items",
             {{{"kind", "MenuItem"},
               {"id", "save"},
               {"text", "Save"},
               {"accelerator", "CmdOrCtrl+S"}},
              {{"kind", "Predefined"}, {"item", "Separator"}},
              {{"kind", "Check"}, {"id", "bold"}, {"text", "Bold"}, {"checked", true}},
              {{"kind", "Icon"}, {"id", "pic"}, {"text", "Picture"}, {"icon", image}}}}}}}}}}));
  EXPECT_EQ(made["id"], "bar");
  const auto bar = made["rid"].get<std::uint32_t>();
  const json top = value(rig.call("plugin:menu|items", {{"rid", bar}}));
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0]["kind"], "Submenu");
  const auto edit = top[0]["rid"].get<std::uint32_t>();
  const json items = value(rig.call("plugin:menu|items", {{"rid", edit}}));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0]["kind"], "MenuItem");
  EXPECT_EQ(items[1]["kind"], "Predefined");
  EXPECT_EQ(items[2]["kind"], "Check");
  EXPECT_EQ(items[3]["kind"], "Icon");
  // get finds an item by its page id, at any depth.
  EXPECT_EQ(rig.call("plugin:menu|get", {{"rid", bar}, {"id", "bold"}}), ok(items[2]));
  EXPECT_EQ(rig.call("plugin:menu|get", {{"rid", bar}, {"id", "nothing"}}), ok(nullptr));

  const auto save = items[0]["rid"];
  const auto bold = items[2]["rid"];
  EXPECT_EQ(rig.call("plugin:menu|text", {{"rid", save}}), ok("Save"));
  EXPECT_EQ(rig.call("plugin:menu|set_text", {{"rid", save}, {"text", "Save all"}}), ok(nullptr));
  EXPECT_EQ(rig.call("plugin:menu|text", {{"rid", save}}), ok("Save all"));
  EXPECT_EQ(rig.call("plugin:menu|is_enabled", {{"rid", save}}), ok(true));
  EXPECT_EQ(rig.call("plugin:menu|set_enabled", {{"rid", save}, {"enabled", false}}), ok(nullptr));
  EXPECT_EQ(rig.call("plugin:menu|is_enabled", {{"rid", save}}), ok(false));
  EXPECT_EQ(rig.call("plugin:menu|is_checked", {{"rid", bold}}), ok(true));
  EXPECT_EQ(rig.call("plugin:menu|set_checked", {{"rid", bold}, {"checked", false}}), ok(nullptr));
  EXPECT_EQ(rig.call("plugin:menu|is_checked", {{"rid", bold}}), ok(false));
  EXPECT_EQ(rig.call("plugin:menu|set_accelerator", {{"rid", save}, {"accelerator", "Alt+F4"}}),
            ok(nullptr));
  // A null icon clears the picture, and the item remains an Icon.
  EXPECT_EQ(rig.call("plugin:menu|set_icon", {{"rid", items[3]["rid"]}, {"icon", nullptr}}),
            ok(nullptr));

  // Moving items about.
  const auto quit = item("MenuItem", {{"id", "quit"}, {"text", "Quit"}});
  const auto first = item("MenuItem", {{"text", "First"}});
  // Items may come as a list, as here, or as a single rid, as in the prepend that follows.
  EXPECT_EQ(rig.call("plugin:menu|append", {{"rid", edit}, {"items", {quit}}}), ok(nullptr));
  EXPECT_EQ(rig.call("plugin:menu|prepend", {{"rid", edit}, {"items", first}}), ok(nullptr));
  // The submenu now reads first, save, separator, bold, pic, quit. Inserting at position 2 puts a
  // second quit after save, so one item stands in the menu twice, at positions 2 and 6 of 7.
  EXPECT_EQ(rig.call("plugin:menu|insert", {{"rid", edit}, {"items", {quit}}, {"position", 2}}),
            ok(nullptr));
  auto ids = [&] {
    std::vector<std::string> read;
    // Reads the list through the bridge each time it is called, so every check sees the order as
    // it stands after the latest move.
    for (const json& entry : value(rig.call("plugin:menu|items", {{"rid", edit}})))
      read.push_back(entry["id"]);
    return read;
  };
  // An item without an id of its own is known by its rid.
  const std::string first_id = std::to_string(first);
  ASSERT_EQ(ids().size(), 7u);
  EXPECT_EQ(ids()[0], first_id);
  EXPECT_EQ(ids()[1], "save");
  EXPECT_EQ(ids()[2], "quit");
  EXPECT_EQ(ids()[6], "quit");
  // One call takes out one occurrence: seven entries become six, although quit was in the list
  // twice.
  EXPECT_EQ(rig.call("plugin:menu|remove", {{"rid", edit}, {"item", quit}}), ok(nullptr));
  EXPECT_EQ(ids().size(), 6u);
  const json removed = value(rig.call("plugin:menu|remove_at", {{"rid", edit}, {"position", 0}}));
  EXPECT_EQ(removed, json({{"rid", first}, {"kind", "MenuItem"}, {"id", first_id}}));
  // A position past the end is no error for remove_at. It answers null where a removed item would
  // be, unlike insert, which refuses a position past the end.
  EXPECT_EQ(rig.call("plugin:menu|remove_at", {{"rid", edit}, {"position", 40}}), ok(nullptr));
  EXPECT_EQ(ids().front(), "save");
}

TEST_F(PageObjects, MenuCommandsRefuseWhatTheyCannotDo) {
  const auto bar = menu();
  const auto sub = item("Submenu", {{"text", "Sub"}});
  const auto text = item("MenuItem", {{"text", "Text"}});
  const auto separator = item("Predefined", {{"item", "Separator"}});
  const auto image =
      value(rig.call("plugin:image|new", {{"rgba", pixels(4)}, {"width", 1}, {"height", 1}}));
  // The bar holds the submenu, while the submenu stays empty. Several cases rely on that: position
  // 1 is past its end, and the text item is not among its items.
  ASSERT_EQ(rig.call("plugin:menu|append", {{"rid", bar}, {"items", {sub}}}), ok(nullptr));
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  const std::string r_text = std::to_string(text);
  // The cases share these objects and run in order, so a refused command must also change nothing.
  // If one of the refused appends to the submenu had gone through, the later insert error would no
  // longer report 0 items.
  const Case cases[] = {
      {"new",
       {{"kind", "Toolbar"}},
       "unknown menu kind \"Toolbar\": expected Menu, Submenu, MenuItem, Check, Icon or "
       "Predefined"},
      {"new", {{"options", json::object()}}, "command new needs the argument kind"},
      {"new",
       {{"kind", "MenuItem"}, {"options", {{"accelerator", "Ctrl+Shift"}}}},
       "invalid accelerator \"Ctrl+Shift\": accelerator \"Ctrl+Shift\" names no key"},
      {"new",
       {{"kind", "Predefined"}, {"options", {{"item", "Copy"}}}},
       "the predefined item \"Copy\" is not offered by this shell; it offers Separator"},
      {"new",
       {{"kind", "Icon"}, {"options", {{"icon", text}}}},
       "resource id " + r_text + " is not an image of this page"},
      {"new",
       {{"kind", "MenuItem"}, {"options", "Save"}},
       "invalid argument options of command new: expected an object"},
      {"append",
       {{"rid", sub}, {"items", {bar}}},
       "a Menu cannot be an item of another menu: make it a Submenu"},
      {"append", {{"rid", sub}, {"items", {sub}}}, "a menu cannot hold itself"},
      {"append",
       {{"rid", text}, {"items", {sub}}},
       "resource id " + r_text + " is a MenuItem, not a Menu or Submenu"},
      {"append", {{"rid", sub}}, "command append needs the argument items"},
      {"append",
       {{"rid", sub}, {"items", {image}}},
       "resource id " + image.dump() + " is not a menu or menu item of this page"},
      {"insert",
       {{"rid", sub}, {"items", {text}}, {"position", 1}},
       "position 1 is past the end of menu " + std::to_string(sub) + ", which holds 0 items"},
      {"remove",
       {{"rid", sub}, {"item", text}},
       "resource id " + r_text + " is not an item of menu " + std::to_string(sub)},
      {"set_checked",
       {{"rid", text}, {"checked", true}},
       "resource id " + r_text + " is a MenuItem, which has no check mark"},
      {"set_icon",
       {{"rid", text}, {"icon", image}},
       "resource id " + r_text + " is a MenuItem, which has no icon"},
      {"text",
       {{"rid", separator}},
       "resource id " + std::to_string(separator) + " is a Predefined, which has no text"},
      {"set_text",
       {{"rid", text}, {"text", 3}},
       "invalid argument text of command set_text: expected a string"},
      {"set_enabled", {{"rid", text}}, "command set_enabled needs the argument enabled"},
      {"set_accelerator",
       {{"rid", text}, {"accelerator", "Ctrl+Foo"}},
       "invalid accelerator \"Ctrl+Foo\": unknown key \"Foo\""},
      {"set_as_window_menu",
       {{"rid", sub}},
       "resource id " + std::to_string(sub) + " is a Submenu, not a Menu"},
      {"set_as_window_menu", {{"rid", bar}, {"window", "nowhere"}}, "window not found"},
      {"popup", {{"rid", bar}, {"window", "nowhere"}}, "window not found"},
      {"popup",
       {{"rid", bar}, {"at", {{"x", "left"}}}},
       "invalid argument at of command popup: expected {x, y}"},
      {"text", {{"rid", 999}}, "resource id 999 is not a menu or menu item of this page"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rig.call("plugin:menu|" + c.command, c.args), failed(c.error))
        << c.command << " " << c.args.dump();
  }
  // No refused command reached the backend: no window menu was set and no popup opened, even for
  // the calls that named an existing menu and an unknown window.
  EXPECT_EQ(rig.record->commands.window_menu_changes, 0);
  EXPECT_TRUE(rig.record->commands.popups.empty());
}

// Follows one installed menu through its life: shown with ids of the shell's making, shown again
// after each change, replaced by another menu, and taken down when that one is closed.
TEST_F(PageObjects, AnInstalledMenuIsShownWithTheShellsIdsAndKeptUpToDate) {
  const auto image =
      value(rig.call("plugin:image|new", {{"rgba", pixels(4, 9)}, {"width", 1}, {"height", 1}}));
  const auto bold = item("Check", {{"id", "bold"}, {"text", "Bold"}, {"accelerator", "Ctrl+B"}});
  const auto pic = item("Icon", {{"id", "pic"}, {"text", "Picture"}, {"icon", image}});
  const auto sub = item("Submenu", {{"text", "Format"}, {"items", {bold, pic}}});
  const auto bar = menu({{"items", {sub}}});
  EXPECT_EQ(rig.call("plugin:menu|set_as_window_menu", {{"rid", bar}}), ok(nullptr));

  const shell::Menu& first = shown();
  ASSERT_EQ(first.items.size(), 1u);
  const shell::MenuItem& format = first.items[0];
  EXPECT_EQ(format.kind, shell::MenuItemKind::submenu);
  EXPECT_EQ(format.label, "Format");
  ASSERT_EQ(format.items.size(), 2u);
  const shell::MenuItem& check = format.items[0];
  EXPECT_EQ(check.kind, shell::MenuItemKind::check);
  // The backend gets an id with the page: prefix instead of the page's own "bold". The prefix
  // keeps pages' items apart from the program's, and two pages may both call an item bold.
  EXPECT_TRUE(check.id.starts_with("page:")) << check.id;
  EXPECT_EQ(check.accelerator, "Ctrl+B");
  EXPECT_FALSE(check.checked);
  EXPECT_EQ(format.items[1].kind, shell::MenuItemKind::icon);
  ASSERT_TRUE(format.items[1].icon);
  EXPECT_EQ(format.items[1].icon->rgba(), std::vector<std::uint8_t>(4, 9));
  // Copied as a string, because check refers into the menu held by the record, and the setters
  // below have that menu replaced.
  const std::string check_id = check.id;

  // What a setter changes is what the backend is shown next.
  EXPECT_EQ(rig.call("plugin:menu|set_accelerator", {{"rid", bold}, {"accelerator", "Alt+F4"}}),
            ok(nullptr));
  // Calls shown() afresh instead of using the references above, which belong to the menu as it was
  // first shown.
  EXPECT_EQ(shown().items[0].items[0].accelerator, "Alt+F4");
  EXPECT_EQ(rig.call("plugin:menu|set_accelerator", {{"rid", bold}, {"accelerator", nullptr}}),
            ok(nullptr));
  EXPECT_EQ(shown().items[0].items[0].accelerator, std::nullopt);
  const auto other_image =
      value(rig.call("plugin:image|new", {{"rgba", pixels(4, 5)}, {"width", 1}, {"height", 1}}));
  EXPECT_EQ(rig.call("plugin:menu|set_icon", {{"rid", pic}, {"icon", other_image}}), ok(nullptr));
  ASSERT_TRUE(shown().items[0].items[1].icon);
  EXPECT_EQ(shown().items[0].items[1].icon->rgba(), std::vector<std::uint8_t>(4, 5));
  EXPECT_EQ(rig.call("plugin:menu|set_icon", {{"rid", pic}, {"icon", nullptr}}), ok(nullptr));
  EXPECT_FALSE(shown().items[0].items[1].icon);
  EXPECT_EQ(rig.call("plugin:menu|set_accelerator", {{"rid", bold}, {"accelerator", "Ctrl+B"}}),
            ok(nullptr));

  // A change to an item shows the menu again; so does a click on the check item.
  const int before = rig.record->commands.window_menu_changes;
  EXPECT_EQ(rig.call("plugin:menu|set_text", {{"rid", bold}, {"text", "Strong"}}), ok(nullptr));
  // One change to an item means one new showing, not one for each item or window.
  EXPECT_EQ(rig.record->commands.window_menu_changes, before + 1);
  EXPECT_EQ(shown().items[0].items[0].label, "Strong");
  // The item began unchecked, so a click turns the mark on. The shell does the flipping itself,
  // and both the backend's copy and the page's is_checked must agree on it.
  click(check_id);
  EXPECT_TRUE(shown().items[0].items[0].checked);
  EXPECT_EQ(rig.call("plugin:menu|is_checked", {{"rid", bold}}), ok(true));
  // An item in no installed menu changes nothing shown.
  const auto loose = item("MenuItem", {{"text", "Loose"}});
  EXPECT_EQ(rig.call("plugin:menu|set_text", {{"rid", loose}, {"text", "Still loose"}}),
            ok(nullptr));
  // Two showings since the count was taken: the new text and the click. The loose item belongs to
  // no installed menu, so its change added none.
  EXPECT_EQ(rig.record->commands.window_menu_changes, before + 2);

  // Replaced, the answer is the page menu it replaced; released, the program's menu is back.
  const auto other = menu();
  // The answer describes the menu that was in place, so a page can put it back later. The bar was
  // made without an id, so its rid in decimal serves as one.
  EXPECT_EQ(rig.call("plugin:menu|set_as_window_menu", {{"rid", other}}),
            ok({{"rid", bar}, {"kind", "Menu"}, {"id", std::to_string(bar)}}));
  EXPECT_EQ(rig.call("plugin:resources|close", {{"rid", other}}), ok(nullptr));
  // This test gives the bridge no program menu, so when the page's menu goes the window is left
  // with none.
  EXPECT_FALSE(rig.record->window("main")->menu);
}

// Installs a single menu in both windows, then closes it once: the release has to reach each
// window it was installed in, not just the caller's.
TEST_F(PageObjects, AppMenuGoesToEveryWindowAndMacOnlyCommandsDoNothing) {
  const auto bar = menu({{"items", {{{"kind", "MenuItem"}, {"text", "A"}}}}});
  EXPECT_EQ(rig.call("plugin:menu|set_as_app_menu", {{"rid", bar}}), ok(nullptr));
  EXPECT_EQ(shown("main").items.size(), 1u);
  EXPECT_EQ(shown("side").items.size(), 1u);
  // These two answer success with null, so a page written for several platforms can call them
  // without checking where it runs.
  for (const char* command : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}) {
    EXPECT_EQ(rig.call(std::string("plugin:menu|") + command, {{"rid", bar}}), ok(nullptr));
  }
  EXPECT_EQ(rig.call("plugin:resources|close", {{"rid", bar}}), ok(nullptr));
  EXPECT_FALSE(rig.record->window("main")->menu);
  EXPECT_FALSE(rig.record->window("side")->menu);
}

TEST_F(PageObjects, PopupShowsASnapshotWhereAsked) {
  const auto bar = menu({{"items", {{{"kind", "MenuItem"}, {"id", "cut"}, {"text", "Cut"}}}}});
  // A whole number written as 12.0 is accepted as a coordinate. JSON text from a script need not
  // distinguish the two.
  EXPECT_EQ(rig.call("plugin:menu|popup", {{"rid", bar}, {"at", {{"x", 40}, {"y", 12.0}}}}),
            ok(nullptr));
  EXPECT_EQ(rig.call("plugin:menu|popup", {{"rid", bar}, {"window", "side"}}), ok(nullptr));
  const auto& popups = rig.record->commands.popups;
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[0].window_label, "main");
  EXPECT_EQ(popups[0].position, (shell::PhysicalPosition{40, 12}));
  EXPECT_EQ(popups[1].window_label, "side");
  // Without "at" the position stays empty, which the backend can tell apart from a request for the
  // point 0, 0.
  EXPECT_FALSE(popups[1].position);
  ASSERT_EQ(popups[0].menu.items.size(), 1u);
  EXPECT_EQ(popups[0].menu.items[0].label, "Cut");
}

TEST_F(PageObjects, TheDefaultMenuCopiesTheProgramsMenuAndKeepsItsIds) {
  // Before a program menu is set there is nothing to copy, and the default menu is an empty menu
  // rather than an error.
  EXPECT_EQ(value(rig.call("plugin:menu|items",
                           {{"rid", value(rig.call("plugin:menu|create_default"))["rid"]}})),
            json::array());
  shell::MenuItem about;
  about.kind = shell::MenuItemKind::about;
  about.id = "7";
  about.label = "About Corvel";
  shell::MenuItem help;
  help.kind = shell::MenuItemKind::submenu;
  help.id = "8";
  help.label = "Help";
  help.items = {about};
  // The submenu already holds its own copy of the about item, so the menu has to be complete
  // before it is handed over here.
  rig.bridge->set_program_menu(shell::Menu{"9", {help}});
  const auto rid = value(rig.call("plugin:menu|create_default"))["rid"];
  EXPECT_EQ(rig.call("plugin:menu|set_as_window_menu", {{"rid", rid}}), ok(nullptr));
  ASSERT_EQ(shown().items.size(), 1u);
  EXPECT_EQ(shown().items[0].label, "Help");
  ASSERT_EQ(shown().items[0].items.size(), 1u);
  // The program's item, with the program's id: using it does what the program's menu does.
  EXPECT_EQ(shown().items[0].items[0].id, "7");
  EXPECT_EQ(shown().items[0].items[0].kind, shell::MenuItemKind::about);
  // False tells the caller that the id is not a page's. The click is then the program's to handle,
  // as it would be from the program's own menu.
  EXPECT_FALSE(rig.bridge->page_menu_used("7"));
}

TEST_F(PageObjects, ClicksReachTheOwningDocumentOnly) {
  // Both documents listen for the same event with target Any. Just the first makes a menu, so
  // anything heard in side would be an event sent to the wrong document.
  listen("shell://menu-event", 1, document("doc-1"));
  listen("shell://menu-event", 2, document("doc-2", "side"));
  listen("shell://tray-event", 3, document("doc-1"));
  const auto save = item("MenuItem", {{"id", "save"}, {"text", "Save"}}, document("doc-1"));
  const auto bar = menu({{"items", {save}}}, document("doc-1"));
  ASSERT_EQ(rig.call("plugin:menu|popup", {{"rid", bar}}, document("doc-1")), ok(nullptr));
  click(rig.record->commands.popups.back().menu.items[0].id);
  // An id with the page prefix but no item behind it, then one without the prefix. Neither may
  // produce an event, so the list below holds the one real click.
  click("page:999999");
  click("about_page");
  // The payload carries the page's own id, "save", though the click came in under the shell's id:
  // the bridge translates back before it delivers.
  EXPECT_EQ(heard("main"), (std::vector<json>{{{"document", "doc-1"},
                                               {"event", "shell://menu-event"},
                                               {"payload", {{"id", "save"}}}}}));
  EXPECT_TRUE(heard("side").empty());

  const auto tray =
      value(rig.call("plugin:tray|new", {{"options", {{"id", "status"}}}}, document("doc-1")));
  // The record files tray icons under the shell's key. One icon exists, so the first entry is it,
  // and the events below must name that key and not the page's id "status".
  const std::string key = rig.record->commands.trays.begin()->first;
  struct Case {
    shell::TrayEvent event;
    json payload;
  };
  // Click and double click report a button and its state. Enter and leave have none, so those
  // fields must be absent from the payload, whatever the event structure holds in them.
  const Case cases[] = {
      {{key,
        shell::TrayEventKind::click,
        shell::MouseButton::right,
        shell::MouseButtonState::up,
        {5, 6}},
       {{"id", "status"},
        {"rid", tray["rid"]},
        {"type", "Click"},
        {"button", "Right"},
        {"buttonState", "Up"},
        {"position", {{"x", 5}, {"y", 6}}}}},
      {{key,
        shell::TrayEventKind::double_click,
        shell::MouseButton::left,
        shell::MouseButtonState::down,
        {1, 2}},
       {{"id", "status"},
        {"rid", tray["rid"]},
        {"type", "DoubleClick"},
        {"button", "Left"},
        {"buttonState", "Down"},
        {"position", {{"x", 1}, {"y", 2}}}}},
      {{key, shell::TrayEventKind::enter, {}, {}, {3, 4}},
       {{"id", "status"},
        {"rid", tray["rid"]},
        {"type", "Enter"},
        {"position", {{"x", 3}, {"y", 4}}}}},
      {{key, shell::TrayEventKind::leave, {}, {}, {0, 0}},
       {{"id", "status"},
        {"rid", tray["rid"]},
        {"type", "Leave"},
        {"position", {{"x", 0}, {"y", 0}}}}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(rig.bridge->page_tray_used(c.event));
    EXPECT_EQ(heard("main").back()["payload"], c.payload);
    EXPECT_EQ(heard("main").back()["event"], "shell://tray-event");
  }
  // An unknown key is answered with false and delivers nothing, as may happen when a click arrives
  // after its icon has gone.
  EXPECT_FALSE(rig.bridge->page_tray_used({"page-tray:424242", {}, {}, {}, {}}));
  EXPECT_TRUE(heard("side").empty());
}

TEST_F(PageObjects, TrayIconsKeepTheirStateInTheShell) {
  const auto image =
      value(rig.call("plugin:image|new", {{"rgba", pixels(4, 3)}, {"width", 1}, {"height", 1}}));
  const auto quit = item("MenuItem", {{"id", "quit"}, {"text", "Quit"}});
  const auto bar = menu({{"items", {quit}}});
  const json made = value(rig.call(
      "plugin:tray|new",
      {{"options", {{"id", "status"}, {"icon", image}, {"tooltip", "Corvel"}, {"menu", bar}}}}));
  EXPECT_EQ(made["id"], "status");
  const auto rid = made["rid"];
  auto& trays = rig.record->commands.trays;
  ASSERT_EQ(trays.size(), 1u);
  const std::string key = trays.begin()->first;
  // Returns a copy looked up by key at each call, so a check sees the icon after the latest update
  // and keeps no reference into the map.
  auto state = [&] { return trays.at(key); };
  EXPECT_EQ(state().tooltip, "Corvel");
  ASSERT_TRUE(state().icon);
  EXPECT_EQ(state().icon->rgba(), std::vector<std::uint8_t>(4, 3));
  ASSERT_TRUE(state().menu);
  EXPECT_EQ(state().menu->items.at(0).label, "Quit");
  // The page set neither of these, so they show the defaults: a left click opens the menu, and the
  // icon is visible.
  EXPECT_TRUE(state().show_menu_on_left_click);
  EXPECT_TRUE(state().visible);

  struct Case {
    std::string command;
    json args;
  };
  // One change for each property. The icon is given here as pixels in place, where the calls
  // before and after pass the rid of an image; both forms are accepted. A null tooltip or menu
  // removes it.
  const Case changes[] = {
      {"set_title", {{"title", "3 new"}}},
      {"set_tooltip", {{"tooltip", nullptr}}},
      {"set_visible", {{"visible", false}}},
      {"set_show_menu_on_left_click", {{"onLeft", false}}},
      {"set_icon_as_template", {{"asTemplate", true}}},
      {"set_icon", {{"icon", {{"rgba", pixels(4, 1)}, {"width", 1}, {"height", 1}}}}},
      {"set_menu", {{"menu", nullptr}}},
  };
  // Taken by value because the rid is added to the arguments, and the table is const.
  for (Case c : changes) {
    const int before = rig.record->commands.tray_updates;
    c.args["rid"] = rid;
    EXPECT_EQ(rig.call("plugin:tray|" + c.command, c.args), ok(nullptr)) << c.command;
    // Each setter must reach the backend with exactly one update, so a command that merely stored
    // its value in the shell would fail here.
    EXPECT_EQ(rig.record->commands.tray_updates, before + 1) << c.command;
  }
  EXPECT_EQ(state().title, "3 new");
  EXPECT_FALSE(state().tooltip);
  EXPECT_FALSE(state().visible);
  EXPECT_FALSE(state().show_menu_on_left_click);
  EXPECT_TRUE(state().icon_as_template);
  EXPECT_EQ(state().icon->rgba(), std::vector<std::uint8_t>(4, 1));
  EXPECT_FALSE(state().menu);
  // Sets the picture and the template flag together. The flag was turned on in the loop above, so
  // seeing it off proves that this command changed it.
  EXPECT_EQ(rig.call("plugin:tray|set_icon_with_as_template",
                     {{"rid", rid}, {"icon", image}, {"asTemplate", false}}),
            ok(nullptr));
  EXPECT_FALSE(state().icon_as_template);
  EXPECT_EQ(rig.call("plugin:tray|set_temp_dir_path", {{"rid", rid}, {"path", "/tmp/icons"}}),
            ok(nullptr));

  // A change to an item of its menu shows the icon again.
  ASSERT_EQ(rig.call("plugin:tray|set_menu", {{"rid", rid}, {"menu", bar}}), ok(nullptr));
  EXPECT_EQ(rig.call("plugin:menu|set_text", {{"rid", quit}, {"text", "Leave"}}), ok(nullptr));
  // The page changed the item, not the tray icon. The shell has to know which icons hold a menu
  // with that item and show them again.
  EXPECT_EQ(state().menu->items.at(0).label, "Leave");

  EXPECT_EQ(rig.call("plugin:tray|get_by_id", {{"id", "status"}}),
            ok({{"rid", rid}, {"id", "status"}}));
  EXPECT_EQ(rig.call("plugin:tray|get_by_id", {{"id", "other"}}), ok(nullptr));
  // An id must be unique within the page, or get_by_id and remove_by_id would be ambiguous. The
  // refusal leaves the first icon in place.
  EXPECT_EQ(rig.call("plugin:tray|new", {{"options", {{"id", "status"}}}}),
            failed("this page already has a tray icon with the id \"status\""));
  EXPECT_EQ(rig.call("plugin:tray|set_visible", {{"rid", bar}, {"visible", true}}),
            failed("resource id " + std::to_string(bar) + " is not a tray icon of this page"));
  // The rid is valid and belongs to this page, but it is a MenuItem. An icon needs a whole Menu,
  // so the kind is checked as well as the owner.
  EXPECT_EQ(rig.call("plugin:tray|set_menu", {{"rid", rid}, {"menu", quit}}),
            failed("resource id " + std::to_string(quit) + " is not a menu of this page"));
  EXPECT_EQ(rig.call("plugin:tray|set_visible", {{"rid", rid}, {"visible", "yes"}}),
            failed("invalid argument visible of command set_visible: expected true or false"));
  EXPECT_EQ(rig.call("plugin:tray|remove_by_id", {{"id", "status"}}), ok(nullptr));
  EXPECT_TRUE(trays.empty());
  EXPECT_EQ(rig.call("plugin:tray|get_by_id", {{"id", "status"}}), ok(nullptr));
}

// The shell's ids of every item of a menu as the backend was shown it.
void collect_ids(const std::vector<shell::MenuItem>& items, std::vector<std::string>& ids) {
  // Depth first, an item before its children. It appends to the list it is given, so ids gather
  // over many menus.
  for (const shell::MenuItem& item : items) {
    ids.push_back(item.id);
    collect_ids(item.items, ids);
  }
}

TEST_F(PageObjects, WhatADocumentMadeGoesWithItAndAReloadLoopLeaksNothing) {
  // What the backend was shown, by the ids and keys it reports clicks with.
  std::vector<std::string> shown_ids;
  std::vector<std::string> shown_trays;
  auto note_shown = [&] {
    const auto& menu = rig.record->window("main")->menu;
    if (menu) {
      // The menu has an id of its own beside those of its items. With the two items made below,
      // each document adds three ids.
      shown_ids.push_back(menu->id);
      collect_ids(menu->items, shown_ids);
    }
    for (const auto& [key, tray] : rig.record->commands.trays) shown_trays.push_back(key);
  };
  // Nothing that was shown still answers a click: every node and icon is gone from the shell.
  auto nothing_left = [&] {
    for (const std::string& id : shown_ids) {
      // A true result would mean that the shell still held the node, even if the resource table
      // were empty and the backend showed nothing.
      EXPECT_FALSE(rig.bridge->page_menu_used(id)) << id;
    }
    for (const std::string& key : shown_trays) {
      shell::TrayEvent event;
      event.key = key;
      EXPECT_FALSE(rig.bridge->page_tray_used(event)) << key;
    }
  };
  // Makes one of each thing for the given document: an image, a menu with a check item and an icon
  // item that uses the image, the menu installed in the window, and a tray icon sharing it. These
  // refer to one another, so releasing them has to work whatever holds what.
  auto make_everything = [&](const From& from) {
    const auto image = value(
        rig.call("plugin:image|new", {{"rgba", pixels(4)}, {"width", 1}, {"height", 1}}, from));
    const json items = {{{"kind", "Check"}, {"text", "C"}},
                        {{"kind", "Icon"}, {"text", "I"}, {"icon", image}}};
    const auto bar = value(rig.call(
        "plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", items}}}}, from))["rid"];
    ASSERT_EQ(rig.call("plugin:menu|set_as_window_menu", {{"rid", bar}}, from), ok(nullptr));
    ASSERT_EQ(rig.call("plugin:tray|new", {{"options", {{"menu", bar}}}}, from).value()["ok"],
              true);
    // Exactly one icon, so none is left from the document before. An ASSERT in a lambda ends the
    // lambda alone, and the test itself goes on.
    ASSERT_EQ(rig.record->commands.trays.size(), 1u);
    note_shown();
  };
  // Fifty loads, each under a new document token. The counts are checked after each one, so a leak
  // shows at the load where it happens instead of as a total at the end.
  for (int load = 0; load < 50; ++load) {
    make_everything(document("doc-" + std::to_string(load)));
    EXPECT_TRUE(rig.record->window("main")->menu);
    // The webview starts loading another document.
    rig.bridge->page_leaving("main");
    EXPECT_EQ(rig.bridge->resources().size(), 0u);
    nothing_left();
    EXPECT_TRUE(rig.record->commands.trays.empty());
    EXPECT_FALSE(rig.record->window("main")->menu);
  }

  // A newer document that calls the shell releases what an older one left behind.
  make_everything(document("old"));
  // No page_leaving comes before this. The first call from another document in the same webview is
  // enough to tell the shell that the old one has gone, and the call itself is still answered.
  EXPECT_EQ(rig.call("plugin:app|name", json::object(), document("new")), ok("Corvel"));
  EXPECT_EQ(rig.bridge->resources().size(), 0u);
  EXPECT_FALSE(rig.record->window("main")->menu);
  EXPECT_TRUE(rig.record->commands.trays.empty());

  // The webview going away releases everything too; other webviews keep theirs.
  make_everything(document("new"));
  value(rig.call("plugin:image|new", {{"rgba", pixels(4)}, {"width", 1}, {"height", 1}},
                 document("s", "side")));
  rig.bridge->webview_gone("main");
  // The one resource left is the image made in side, which proves that the release is confined to
  // the webview that went.
  EXPECT_EQ(rig.bridge->resources().size(), 1u);
  nothing_left();
  // Fifty loads, then "old" and "new", make 52 documents. The count guards the checks above: had
  // nothing been noted, nothing_left would pass without testing a thing.
  EXPECT_EQ(shown_ids.size(), 52u * 3);  // each document's menu and its two items
  EXPECT_TRUE(rig.record->commands.trays.empty());
}

// The whole road through the application: the page's menu in place of the program's, a click on
// each, and the program's menu back when the document goes.
TEST(PageMenusInTheApplication, ReplaceTheProgramsMenuUntilTheDocumentGoes) {
  using shell::headless::HeadlessPlatform;
  // Shared by the platform and the test, so it can still be read once the platform has been moved
  // into the application.
  auto record = std::make_shared<shell::headless::Record>();
  auto platform = std::make_unique<HeadlessPlatform>(record);
  auto context = corvel::make_context();
  ASSERT_TRUE(context) << context.error_text();
  // Taken before the context is moved into the build. It is the origin the page's calls claim to
  // come from.
  const std::string app = context->config.web_app_url->origin();
  std::vector<json> answers;
  auto page_call = [&](std::string command, json args) {
    // The command and its arguments are captured by value because the step runs later, during
    // run(), when the parameters of page_call are long gone. What it takes by reference belongs to
    // the test and outlives the run.
    return [&, command, args](shell::headless::HeadlessEvents& events) {
      const std::string text = page_call_text(record->bridge_key, app, command, args);
      events.window("main").page_call(
          shell::PageCall{text, std::nullopt},
          [&](std::string_view reply) { answers.push_back(json::parse(reply).at("answer")); });
    };
  };
  auto shown_id = [&](shell::headless::HeadlessEvents& events) {
    const auto& menu = record->window("main")->menu;
    ASSERT_TRUE(menu);
    // The shell picks the item's id while the application runs, so it has to be read from the
    // shown menu at that moment and cannot be written into the script.
    events.window("main").menu_event(menu->items.at(0).id);
  };
  const json items = {
      {{"kind", "Check"}, {"id", "bold"}, {"text", "Bold"}, {"accelerator", "Ctrl+B"}}};
  // The steps run in this order, and it matters: listen before the click, make the menu before
  // installing it, and load another document after both clicks. They have to be queued before the
  // platform is moved into the builder.
  platform
      ->then(page_call("plugin:event|listen", {{"event", "shell://menu-event"}, {"handler", 2}}))
      .then(page_call("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", items}}}}))
      .then([&](shell::headless::HeadlessEvents& events) {
        // The rid is known once the previous step has been answered, so the call is built inside
        // the step. It reads the latest answer and must therefore directly follow the creation of
        // the menu.
        page_call("plugin:menu|set_as_window_menu",
                  {{"rid", answers.back()["value"]["rid"]}})(events);
      })
      .then(shown_id)
      .then(HeadlessPlatform::use_menu("main", "help_item"))
      .then(HeadlessPlatform::start_load("main", app + "/other"))
      .then(HeadlessPlatform::close_window("main"));

  std::vector<std::string> program_heard;
  std::optional<std::string> refused;
  auto builder = shell::Builder::create(std::move(platform));
  builder.setup([&](shell::App& application) -> shell::Status {
    auto mine = application.create_text_item("page:1", "Mine", true, std::nullopt);
    // The refusal is kept for checking later and setup carries on, whereas a failure of the real
    // item or menu ends setup with its error.
    if (!mine) refused = mine.error_text();
    auto item = application.create_text_item("help_item", "Help", true, "F1");
    if (!item) return item.error();
    auto menu = application.create_menu({*item});
    if (!menu) return menu.error();
    if (auto set = application.set_app_menu(*menu); !set) return set.error();
    application.on_menu_event(
        [&](shell::App&, const shell::MenuEvent& event) { program_heard.push_back(event.id); });
    return shell::Status::ok();
  });
  auto built = std::move(builder).build(std::move(*context));
  ASSERT_TRUE(built) << built.error_text();
  EXPECT_EQ((*built)->run([](shell::App&, shell::RunEvent) {}).exit_code, 0);

  // The program's own ids may not look like a page's.
  EXPECT_EQ(
      refused,
      "menu id \"page:1\" begins with \"page:\", which the shell keeps for the items of pages");
  // One answer each for listen, new and set_as_window_menu. The last is null because the menu it
  // replaced was the program's, not one of the page's.
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[2], ok(nullptr));
  // The page heard its item, the program only its own.
  const auto& delivered = record->commands.deliveries["main"];
  // Both items were clicked, yet one event reached the page. The use of help_item went to the
  // program's handler alone, and bold did not appear there.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(json::parse(delivered[0])["payload"], json({{"id", "bold"}}));
  EXPECT_EQ(program_heard, std::vector<std::string>{"help_item"});
  // Loading another document took the page's menu down: the program's is back.
  const auto& shown = record->window("main")->menu;
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->items.size(), 1u);
  // The record is read after the run, when the load of /other has already released the first
  // document's menu.
  EXPECT_EQ(shown->items[0].id, "help_item");
}

}  // namespace
