/*
 * Runs a child window along the top of its parent that shows a site's origin, a "not secure" mark
 * and two buttons. Showing sets the contents and placing sets the width, DPI and fonts; both
 * finish in the same layout step, which does nothing until a DPI is known. The labels are
 * owner-drawn, so their drawing requests come to the strip, as do the buttons' clicks, which go to
 * one callback; keys that leave the strip go to another. The window's user data points to the C++
 * object, and whichever of the two ends first cuts that link.
 */
#include "site_strip_window.hpp"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "native_errors.hpp"
#include "text.hpp"
#include "window_owner.hpp"
#include "window_size.hpp"

namespace shell::win32 {
namespace {

constexpr int strip_height = 36;  // logical pixels
constexpr int margin = 8;
constexpr int gap = 6;
// Together with the procedure this number identifies the subclass, so adding and removing must use
// the same pair.
constexpr UINT_PTR key_subclass = 1;

// The user's choice for applications (Settings > Personalisation > Colours); light where the
// system has no such choice.
bool apps_dark() {
  constexpr wchar_t key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  DWORD light = 1;
  DWORD size = sizeof(light);
  // The type filter makes a value that is not a DWORD fail like a missing one, and both count as
  // light.
  if (RegGetValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light,
                   &size) != ERROR_SUCCESS) {
    return false;
  }
  return light == 0;
}

HINSTANCE instance_of(HWND window) {
  return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
}

int text_width(HDC dc, HGDIOBJ font, const std::wstring& text) {
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  // The old font goes back so that the device context does not hold on to one that make_fonts may
  // later delete.
  SelectObject(dc, old);
  return size.cx;
}

}  // namespace

SiteStripWindow::SiteStripWindow(SiteStripTexts texts, Used used, Leave leave)
    : texts_(std::move(texts)), used_(std::move(used)), leave_(std::move(leave)) {}

SiteStripWindow::~SiteStripWindow() {
  // Runs before the members are destroyed: messages sent while window_ destroys the window then
  // find no owner and get the default handling instead of reaching a half-destroyed object.
  if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

Result<std::unique_ptr<SiteStripWindow>> SiteStripWindow::create(HWND parent, SiteStripTexts texts,
                                                                 Used used, Leave leave) {
  HINSTANCE instance = instance_of(parent);
  WNDCLASSEXW known{};
  known.cbSize = sizeof(known);
  // The class is registered once for each module instance; a later strip finds it already there.
  if (!GetClassInfoExW(instance, class_name, &known)) {
    WNDCLASSEXW klass{};
    klass.cbSize = sizeof(klass);
    klass.style = CS_HREDRAW | CS_VREDRAW;
    klass.lpfnWndProc = procedure;
    klass.hInstance = instance;
    klass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    klass.lpszClassName = class_name;
    if (!RegisterClassExW(&klass)) {
      return from_last_error("cannot register the site strip's window class");
    }
  }
  std::unique_ptr<SiteStripWindow> strip(
      new SiteStripWindow(std::move(texts), std::move(used), std::move(leave)));
  // The strip travels as the creation parameter, and the window procedure stores the handle in
  // window_ at WM_NCCREATE. From then on an early return below destroys the window along with the
  // object. It starts hidden and without size, until show() and place() are called.
  HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, class_name, L"", WS_CHILD | WS_CLIPCHILDREN, 0,
                                0, 0, 0, parent, nullptr, instance, strip.get());
  if (window == nullptr) return from_last_error("cannot create the site strip");
  for (HWND* label : {&strip->origin_, &strip->not_secure_}) {
    const std::wstring text = label == &strip->not_secure_ ? widen(strip->texts_.not_secure) : L"";
    *label = CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | SS_OWNERDRAW | SS_NOPREFIX, 0,
                             0, 0, 0, window, nullptr, instance, nullptr);
    if (*label == nullptr) return from_last_error("cannot create the site strip");
  }
  // The origin label is visible from the start inside the hidden strip; the "not secure" label
  // waits for show() to decide.
  ShowWindow(strip->origin_, SW_SHOWNA);
  for (HWND* button : {&strip->back_, &strip->open_}) {
    const std::string& label = button == &strip->back_ ? strip->texts_.back : strip->texts_.open;
    *button = CreateWindowExW(0, L"BUTTON", widen(label).c_str(),
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                              window, nullptr, instance, nullptr);
    if (*button == nullptr) return from_last_error("cannot create the site strip");
    // The buttons keep a plain pointer to the strip, so the object must stay at its address while
    // they exist; the unique_ptr can move without moving it.
    SetWindowSubclass(*button, button_procedure, key_subclass,
                      reinterpret_cast<DWORD_PTR>(strip.get()));
  }
  return strip;
}

int SiteStripWindow::height(UINT dpi) { return scaled(strip_height, dpi); }

void SiteStripWindow::show(const SiteStrip* strip) {
  if (!window_) return;
  if (strip == nullptr) {
    // Asked before hiding, because hiding a window that holds the focus can move the focus
    // elsewhere.
    const bool had_focus = IsChild(window_.get(), GetFocus());
    strip_.reset();
    ShowWindow(window_.get(), SW_HIDE);
    // Called last, when the contents are cleared and the window is hidden, and only if the focus
    // would otherwise be lost with the strip.
    if (had_focus && leave_) leave_();
    return;
  }
  strip_ = *strip;
  // The theme is read here at every showing, and painting uses the stored answer.
  dark_ = apps_dark();
  SetWindowTextW(window_.get(), widen(texts_.name_of(*strip)).c_str());
  SetWindowTextW(origin_, widen(strip->origin).c_str());
  ShowWindow(not_secure_, strip->not_secure ? SW_SHOWNA : SW_HIDE);
  ShowWindow(open_, strip->open_address.empty() ? SW_HIDE : SW_SHOWNA);
  // Comes after the texts are set, because the widths are measured from them.
  layout();
  InvalidateRect(window_.get(), nullptr, TRUE);
  ShowWindow(window_.get(), SW_SHOWNA);
}

void SiteStripWindow::place(int width, UINT dpi) {
  if (!window_) return;
  // Fonts are made again only when the DPI changes, and before the layout that measures with them.
  if (dpi != dpi_) make_fonts(dpi);
  SetWindowPos(window_.get(), HWND_TOP, 0, 0, width, height(dpi), SWP_NOACTIVATE);
  layout();
}

void SiteStripWindow::take_focus() {
  // The way back is the button that show() never hides, so it can take the focus for any site.
  if (shown()) SetFocus(back_);
}

void SiteStripWindow::make_fonts(UINT dpi) {
  dpi_ = dpi;
  LOGFONTW face{};
  // Nine points at 72 to the inch: 12 pixels at 96 DPI, 18 at 144. The minus sign asks for the
  // height of the characters rather than of the line cell.
  face.lfHeight = -MulDiv(9, static_cast<int>(dpi), 72);
  face.lfWeight = FW_NORMAL;
  face.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(face.lfFaceName, L"Segoe UI", LF_FACESIZE);
  font_.reset(CreateFontIndirectW(&face));
  face.lfWeight = FW_BOLD;
  bold_.reset(CreateFontIndirectW(&face));
  // Replacing font_ dropped the font the buttons were using, so they must be given the new handle.
  // The labels need no message: draw() picks their fonts itself.
  for (HWND button : {back_, open_}) {
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
  }
}

// The buttons at the right end, the way back first.
void SiteStripWindow::layout() {
  if (!window_ || dpi_ == 0) return;
  RECT client{};
  GetClientRect(window_.get(), &client);
  HDC dc = GetDC(window_.get());
  const int inner = scaled(margin, dpi_);
  const int space = scaled(gap, dpi_);
  const int button_height = client.bottom - 2 * scaled(4, dpi_);
  // `right` is the edge still free and moves left with each button. With a client width of 800, a
  // margin of 8, a gap of 6 and button widths of 100 and 80, it starts at 792, open_ lands at 692,
  // back_ at 606, and 600 is left for the texts.
  int right = client.right - inner;
  for (HWND button : {open_, back_}) {
    // A hidden button takes no room, so the way back moves to the right end.
    if (button == open_ && strip_ && strip_->open_address.empty()) continue;
    const int width = text_width(dc, font_.get(), window_text_of(button)) + 2 * scaled(12, dpi_);
    right -= width;
    SetWindowPos(button, nullptr, right, scaled(4, dpi_), width, button_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    right -= space;
  }
  // The origin from the left, cut short before the buttons (and "Not secure") if it must be.
  int label = 0;
  // Measured run by run in each run's own font, just as draw() advances; the two must agree or the
  // label would be too narrow or too wide.
  for (const Run& run : origin_runs()) label += text_width(dc, run.font, run.text);
  const bool marked = strip_ && strip_->not_secure;
  const int mark = marked ? text_width(dc, bold_.get(), widen(texts_.not_secure)) : 0;
  // With 600 free, a margin of 8, a gap of 6 and a mark 70 wide, the origin may take 600 - 8 - (70
  // + 12) = 510. In a narrow window the result stops at 0 instead of going negative.
  const int room = std::max(0, right - inner - (marked ? mark + 2 * space : 0));
  label = std::min(label, room);
  // One pixel short of the bottom, so that the edge line drawn by paint() stays visible.
  SetWindowPos(origin_, nullptr, inner, 0, label, client.bottom - 1, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(not_secure_, nullptr, inner + label + 2 * space, 0, mark, client.bottom - 1,
               SWP_NOZORDER | SWP_NOACTIVATE);
  ReleaseDC(window_.get(), dc);
}

std::wstring SiteStripWindow::window_text_of(HWND window) {
  // The extra character is for the terminator. The reported length may exceed the real one, so the
  // string is then cut to the count actually copied.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

COLORREF SiteStripWindow::background() const {
  return dark_ ? RGB(0x2b, 0x2b, 0x2b) : GetSysColor(COLOR_BTNFACE);
}

// The origin in runs of text: the host in bold.
std::vector<SiteStripWindow::Run> SiteStripWindow::origin_runs() const {
  if (!strip_) return {};
  const std::string& origin = strip_->origin;
  // Both numbers are held within the origin, so substr cannot throw: with 10 characters, a begin
  // of 3 and a length of 20, the runs have 3, 7 and 0. They count characters of the narrow string,
  // so the cut comes before widening. The runs carry plain font handles, good until make_fonts
  // replaces the fonts.
  const std::size_t begin = std::min(strip_->host_begin, origin.size());
  const std::size_t length = std::min(strip_->host_length, origin.size() - begin);
  return {{widen(origin.substr(0, begin)), font_.get()},
          {widen(origin.substr(begin, length)), bold_.get()},
          {widen(origin.substr(begin + length)), font_.get()}};
}

void SiteStripWindow::paint() {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window_.get(), &paint);
  RECT client{};
  GetClientRect(window_.get(), &client);
  UniqueGdiObject brush(CreateSolidBrush(background()));
  FillRect(dc, &client, static_cast<HBRUSH>(brush.get()));
  RECT line = client;
  line.top = line.bottom - 1;
  UniqueGdiObject edge(CreateSolidBrush(dark_ ? RGB(0x45, 0x45, 0x45) : RGB(0xc8, 0xc8, 0xc8)));
  FillRect(dc, &line, static_cast<HBRUSH>(edge.get()));
  EndPaint(window_.get(), &paint);
}

// The origin's label and "Not secure" draw themselves here; their window texts are what they
// say, for assistive technologies.
void SiteStripWindow::draw(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT area = item.rcItem;
  UniqueGdiObject brush(CreateSolidBrush(background()));
  FillRect(dc, &area, static_cast<HBRUSH>(brush.get()));
  // The background is already filled; the text must not paint boxes of its own over it.
  SetBkMode(dc, TRANSPARENT);
  std::vector<Run> runs;
  COLORREF colour = dark_ ? RGB(0xf0, 0xf0, 0xf0) : GetSysColor(COLOR_BTNTEXT);
  if (item.hwndItem == origin_) {
    runs = origin_runs();
  } else if (item.hwndItem == not_secure_) {
    runs = {{widen(texts_.not_secure), bold_.get()}};
    colour = dark_ ? RGB(0xff, 0x99, 0x80) : RGB(0xb0, 0x20, 0x10);
  }
  SetTextColor(dc, colour);
  int x = area.left;
  for (const Run& run : runs) {
    if (run.text.empty()) continue;
    HGDIOBJ old = SelectObject(dc, run.font);
    // Each run starts where the one before ended, and DrawTextW clips at the label's right edge.
    // That is how an origin longer than its room is cut short.
    RECT at{x, area.top, area.right, area.bottom};
    DrawTextW(dc, run.text.c_str(), static_cast<int>(run.text.size()), &at,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
    x += text_width(dc, run.font, run.text);
  }
}

LRESULT CALLBACK SiteStripWindow::procedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
  auto* strip = window_owner<SiteStripWindow>(window, message, lparam);
  if (strip == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  // Comes before handle(), which passes window_ on to DefWindowProcW.
  if (message == WM_NCCREATE) strip->window_.reset(window);
  if (message == WM_NCDESTROY) {
    // Destroyed with its parent: the handle is no longer ours to destroy.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    (void)strip->window_.release();
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return strip->handle(message, wparam, lparam);
}

LRESULT SiteStripWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      // Says the background is done: paint() fills the whole client area, so erasing first would
      // only flicker.
      return 1;
    case WM_DRAWITEM:
      draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED && strip_ && used_) {
        // For a control's notification lparam is the control's handle, which tells the buttons
        // apart. The callback must leave this object alive, since open_ is read after the first
        // call.
        const HWND from = reinterpret_cast<HWND>(lparam);
        if (from == back_) used_(SiteStripButton::back_to_app);
        if (from == open_) used_(SiteStripButton::open_in_browser);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window_.get(), message, wparam, lparam);
}

// The keys of the strip's buttons, which no dialog manager looks after here.
LRESULT CALLBACK SiteStripWindow::button_procedure(HWND button, UINT message, WPARAM wparam,
                                                   LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  auto* strip = reinterpret_cast<SiteStripWindow*>(data);
  // The subclass has to be taken off before the button is gone; the message still goes on to the
  // button below.
  if (message == WM_NCDESTROY) RemoveWindowSubclass(button, button_procedure, key_subclass);
  if (message == WM_KEYDOWN) {
    switch (wparam) {
      case VK_TAB: {
        // With two buttons, Tab and Shift+Tab both mean the other one. If that one is hidden, the
        // focus stays where it is.
        HWND other = button == strip->back_ ? strip->open_ : strip->back_;
        if (IsWindowVisible(other)) SetFocus(other);
        return 0;
      }
      case VK_RETURN:
        // A push button does not click on Enter by itself. The click is posted, so it runs after
        // this key message and reaches handle() as an ordinary BN_CLICKED.
        PostMessageW(button, BM_CLICK, 0, 0);
        return 0;
      case VK_ESCAPE:
      case VK_F6:
        // Leaving by key only calls the callback; the strip stays shown.
        if (strip->leave_) strip->leave_();
        return 0;
      default:
        break;
    }
  }
  return DefSubclassProc(button, message, wparam, lparam);
}

}  // namespace shell::win32
