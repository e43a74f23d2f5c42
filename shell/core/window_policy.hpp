// What a window shows, decided here once for every backend: its menu bar (a page's menu in front
// of the program's), the strip that names another site shown in the application's place, and the
// document its webview shows now, against which everything the shell
// sends to a page (an event, an answer, a drop) is judged, in this one place, before it goes. The
// backends only carry these decisions out, through NativeWindow.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend/crash_recovery.hpp"
#include "shell/backend/platform.hpp"
#include "shell/backend/site_strip.hpp"
#include "shell/backend/translations.hpp"

namespace shell {

// The origin of the document at `address`; empty for an address that has none.
std::string origin_of(std::string_view address);

class WindowPolicy {
 public:
  // After this many reports in a row of a page that stopped answering, it is given up as ended.
  static constexpr int unresponsive_reports_before_recovery = 3;

  // `home` is the application's address, which the window goes back to; `product` names the
  // program on the shell's own pages, whose texts `translator` gives in the user's language.
  WindowPolicy(NativeWindow& native, Url home, std::string product, const Translator& translator)
      : native_(native),
        home_(std::move(home)),
        product_(std::move(product)),
        translator_(translator) {}

  // The program's menu: the menu bar whenever no page shows a menu of its own.
  Status show_program_menu(const Menu* menu);
  // A page's menu in front of the program's; null gives the program's back. A menu the window
  // cannot show leaves the one shown in place.
  Status show_page_menu(const Menu* menu);

  // Whether the document the webview shows now is of `origin`; never for an empty origin (a
  // document whose address has none, or no document yet).
  bool shows(std::string_view origin) const;
  // Hands `message` to the page, but only while the webview shows a document of `origin` (the
  // origin of the document the message is meant for): nothing meant for one site reaches
  // another shown in its place, whatever the engine does with a message it is given.
  Status deliver(std::string_view origin, std::string_view message);

  // A top-level document could not be loaded: the shell's error page takes its place, under the
  // failed address, with "Try again" for the application.
  void load_failed(const LoadFailure& failure);
  // The content behind the page went: the window loads the application again, or shows the crash
  // page when that happened only a short while ago (CrashRecovery). A page that stops answering
  // is given a few reports first; the end of a frame's process counts only when it showed a frame
  // of the application's own origin (frames of other sites are theirs to lose).
  void content_process_ended(const ContentProcessEnd& end);
  // A new document came: a page that had stopped answering has answered.
  void document_started() { unresponsive_reports_ = 0; }
  // A new top-level document is shown (WindowEvents::document_shown): while it is not of the
  // application's origin, nor one of the shell's own pages, the strip above the page names its
  // site; it goes when the application's origin is shown again.
  void document_shown(std::string_view address, bool shell_page);
  // A button of the strip: "Back" loads the application; "Open in browser" hands the address the
  // strip shows (http or https only) to the user's browser. Nothing of it reaches the page.
  void site_strip_used(SiteStripButton button);
  // The strip shown now, if any.
  const std::optional<SiteStrip>& site_strip() const { return site_strip_; }

  // What a page may read of the window and its webview, and the changes it may ask for of them,
  // carried out by the window as asked: the command groups see the window through this alone.
  WindowFacts facts() const { return native_.facts(); }
  WebviewFacts webview_facts() const { return native_.webview_facts(); }
  Status toggle_maximize() { return native_.toggle_maximize(); }
  Status toggle_devtools() { return native_.toggle_devtools(); }
  Status popup(const Menu& menu, std::optional<PhysicalPosition> position) {
    return native_.popup(menu, position);
  }

 private:
  NativeWindow& native_;
  Url home_;
  std::string product_;
  const Translator& translator_;
  CrashRecovery recovery_;
  int unresponsive_reports_ = 0;
  std::optional<SiteStrip> site_strip_;
  std::optional<Menu> program_menu_;
  std::optional<Menu> page_menu_;
};

// The windows of the application as the built-in command groups reach them: by label, through
// the core, which keeps the labels. What belongs to one window is asked of its WindowPolicy (its
// facts, the maximize and developer-tools toggles, a context menu, what reaches its page, which
// menu it shows); everything app-wide goes to the CommandBackend.
class WindowDirectory {
 public:
  // Labels in creation order; a window's webview has the window's label.
  virtual std::vector<std::string> labels() const = 0;
  // The window of that label, or null.
  virtual WindowPolicy* find_policy(std::string_view label) = 0;

  // The window, or the window whose webview has that label, or a refusal that says neither is.
  virtual Result<WindowPolicy*> window(std::string_view label);
  virtual Result<WindowPolicy*> webview(std::string_view label);

 protected:
  ~WindowDirectory() = default;
};

// The windows of a shell whose platform tells nothing of them: every read refuses in words that
// say so, and nothing reaches a page.
class NoWindows final : public WindowDirectory {
 public:
  std::vector<std::string> labels() const override { return {}; }
  WindowPolicy* find_policy(std::string_view) override { return nullptr; }
  Result<WindowPolicy*> window(std::string_view) override {
    return errors::unsupported_platform("this platform tells nothing of its windows");
  }
  Result<WindowPolicy*> webview(std::string_view) override {
    return errors::unsupported_platform("this platform tells nothing of its webviews");
  }
};

}  // namespace shell
