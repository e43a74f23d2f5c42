// The strip above the webview that names the site a window shows while it is not the
// application's (site_strip.hpp: the core decides, this draws): a child window of the top-level
// window, outside the webview (no page can reach, hide or change it), with the origin (its host in
// bold, "Not secure" over plain http) and two buttons. Its window text is its name for assistive
// technologies; the origin's label and "Not secure" are static texts that say just that. Keyboard:
// F6 from the page reaches its first button (the window asks for it), Tab moves between its
// buttons, Enter or Space presses one, Esc or F6 goes back to the page. It follows the user's light
// or dark choice for applications.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "handles.hpp"
#include "shell/backend/site_strip.hpp"
#include "shell/result.hpp"

namespace shell::win32 {

class SiteStripWindow {
 public:
  using Used = std::function<void(SiteStripButton)>;
  using Leave = std::function<void()>;

  // The strip's window class name (for tests that look for it).
  static constexpr wchar_t class_name[] = L"CorvelSiteStrip";

  // A hidden strip in `parent`; `used` hears its buttons and `leave` is told when the keyboard
  // goes back to the page, for as long as the strip lives.
  static Result<std::unique_ptr<SiteStripWindow>> create(HWND parent, SiteStripTexts texts,
                                                         Used used, Leave leave);
  ~SiteStripWindow();
  SiteStripWindow(const SiteStripWindow&) = delete;
  SiteStripWindow& operator=(const SiteStripWindow&) = delete;

  // Shows `strip`, or hides the strip (null).
  void show(const SiteStrip* strip);
  bool shown() const { return strip_.has_value() && window_; }
  // The strip's height in physical pixels at `dpi`.
  static int height(UINT dpi);
  // Lays the strip out across the top of its parent's client area, `width` pixels wide.
  void place(int width, UINT dpi);
  // The keyboard goes to the strip's first button.
  void take_focus();

 private:
  SiteStripWindow(SiteStripTexts texts, Used used, Leave leave);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK button_procedure(HWND button, UINT message, WPARAM wparam, LPARAM lparam,
                                           UINT_PTR id, DWORD_PTR data);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  struct Run {
    std::wstring text;
    HGDIOBJ font;
  };
  std::vector<Run> origin_runs() const;
  COLORREF background() const;
  void paint();
  void draw(const DRAWITEMSTRUCT& item);
  void make_fonts(UINT dpi);
  void layout();
  static std::wstring window_text_of(HWND window);

  SiteStripTexts texts_;
  Used used_;
  Leave leave_;
  UniqueWindow window_;
  // Children of window_, destroyed with it: the origin and "Not secure" (drawn here, their
  // window texts what they say) and the buttons.
  HWND origin_ = nullptr;
  HWND not_secure_ = nullptr;
  HWND back_ = nullptr;
  HWND open_ = nullptr;
  UniqueGdiObject font_;
  UniqueGdiObject bold_;
  UINT dpi_ = 0;
  bool dark_ = false;
  std::optional<SiteStrip> strip_;
};

}  // namespace shell::win32
