/*
 * Keeps one window's state (its two menus, its strip, its count of unanswered reports) and turns
 * each request or engine event into calls on the native window. Menu calls record a menu only once
 * the native window has accepted it or a page's menu hides it. Messages are checked against the
 * webview's address at the moment of sending, so no remembered origin can go stale.
 */
#include "window_policy.hpp"

#include <algorithm>

#include "shell/backend/load_error_page.hpp"
#include "shell/url.hpp"
#include "site_strip.hpp"

namespace shell {
std::string origin_of(std::string_view address) {
  const Result<Url> parsed = Url::parse(address);
  return parsed ? parsed->origin() : std::string();
}

Status WindowPolicy::show_program_menu(const Menu* menu) {
  // A page's menu, while there is one, stays in front of the program's.
  if (!page_menu_) {
    if (Status shown = native_.show_menu(menu); !shown) return shown;
  }
  // Kept even while a page's menu hides it, because show_page_menu(nullptr) brings the bar back
  // from this copy.
  program_menu_ = menu ? std::optional<Menu>(*menu) : std::nullopt;
  return Status::ok();
}

Status WindowPolicy::show_page_menu(const Menu* menu) {
  const Menu* shown = menu ? menu : (program_menu_ ? &*program_menu_ : nullptr);
  if (Status done = native_.show_menu(shown); !done) return done;
  // Reached only after the native call succeeded, so a refused menu leaves the record matching the
  // bar on screen.
  page_menu_ = menu ? std::optional<Menu>(*menu) : std::nullopt;
  return Status::ok();
}

bool WindowPolicy::shows(std::string_view origin) const {
  // The empty check comes first: an address that does not parse also gives an empty origin, and
  // two empties would otherwise match.
  return !origin.empty() && origin == origin_of(native_.webview().document_address());
}

Status WindowPolicy::deliver(std::string_view origin, std::string_view message) {
  if (!shows(origin)) return Error{ErrorKind::not_allowed, "the webview shows another site now"};
  return native_.deliver(message);
}

void WindowPolicy::load_failed(const LoadFailure& failure) {
  (void)native_.show_html(load_error_page(failure, home_, product_, translator_), failure.address);
}

void WindowPolicy::content_process_ended(const ContentProcessEnd& end) {
  if (end.how == ContentEnd::frame) {
    const std::string own = home_.origin();
    // An end that lists no frames counts as none of ours and is ignored.
    if (std::none_of(end.frames.begin(), end.frames.end(),
                     [&](const std::string& frame) { return origin_of(frame) == own; })) {
      return;
    }
  }
  // Only unresponsive reports advance the count: with a limit of 3, the first and second return
  // here and the third goes on to recovery.
  if (end.how == ContentEnd::unresponsive &&
      ++unresponsive_reports_ < unresponsive_reports_before_recovery) {
    return;  // it may yet answer
  }
  unresponsive_reports_ = 0;
  if (recovery_.process_ended(CrashRecovery::Clock::now()) == CrashRecovery::Action::reload) {
    (void)native_.load(home_);
  } else {
    (void)native_.show_html(crash_page(home_, product_, translator_), "about:blank");
  }
}

void WindowPolicy::document_shown(std::string_view address, bool shell_page) {
  std::optional<SiteStrip> strip = site_strip_for(address, home_, shell_page);
  // An equal strip, or none before and after, causes no native call.
  if (strip == site_strip_) return;
  site_strip_ = std::move(strip);
  native_.show_site_strip(site_strip_ ? &*site_strip_ : nullptr);
}

void WindowPolicy::site_strip_used(SiteStripButton button) {
  // A button of a strip no longer shown (a click that crossed the document's change) does nothing.
  if (!site_strip_) return;
  switch (button) {
    case SiteStripButton::back_to_app:
      (void)native_.load(home_);
      return;
    case SiteStripButton::open_in_browser: {
      const std::string& address = site_strip_->open_address;
      const Result<Url> parsed = Url::parse(address);
      // Any other scheme, or an address that does not parse, is dropped silently.
      if (!parsed || (parsed->scheme() != "https" && parsed->scheme() != "http")) return;
      (void)native_.open_in_browser(address);
      return;
    }
  }
}

Result<WindowPolicy*> WindowDirectory::window(std::string_view label) {
  WindowPolicy* found = find_policy(label);
  if (found == nullptr) return Error{ErrorKind::not_found, "window not found"};
  return found;
}

Result<WindowPolicy*> WindowDirectory::webview(std::string_view label) {
  WindowPolicy* found = find_policy(label);
  if (found == nullptr) return Error{ErrorKind::not_found, "webview not found"};
  return found;
}

}  // namespace shell
