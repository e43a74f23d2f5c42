// The stand-in for the webview runtime, used by builds that have no adapter for the real one
// (WebView2 cannot be had where this backend is built and tested). It does what the shell expects
// of the runtime, as far as that can be seen without a browser engine: a child window filling the
// client area that shows the address it was sent to, load events in the runtime's order, new-window
// requests offered to the shell, and a record of everything it was given.
//
// The record is a file of JSON lines, "StandInWebview.jsonl", in the profile folder the
// environment was created with. It must never pass for the real thing: its window says what it is,
// and the first environment says so on the standard error stream.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "handles.hpp"
#include "installed_runtime.hpp"
#include "text.hpp"
#include "webview_runtime.hpp"

namespace shell::win32 {
namespace {

constexpr wchar_t standin_class[] = L"CorvelStandInWebview";
constexpr wchar_t popup_class[] = L"CorvelStandInPopup";
constexpr wchar_t record_name[] = L"StandInWebview.jsonl";
// navigate posts these two messages to the webview's own window, and procedure turns them into the
// shell's load events.
constexpr UINT content_loading_message = WM_APP + 1;
constexpr UINT navigation_completed_message = WM_APP + 2;
// WM_COPYDATA with this tag asks the stand-in to act as if its page requested a new window for
// the UTF-8 address in the data (a page of the real runtime does that with window.open).
constexpr ULONG_PTR new_window_request_tag = 0x4E455700;  // "NEW"

constexpr char notice[] =
    "Corvel: this build has no webview runtime adapter; a stand-in webview that shows no web "
    "content is in use.\n";

// Appends one JSON line to the record.
class Record {
 public:
  explicit Record(std::wstring path) : path_(std::move(path)) {}

  // Empties the record or creates it, so a new environment starts without the lines of an earlier
  // one in the same folder.
  void start() {
    UniqueFile file(CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  void add(const nlohmann::json& entry) const {
    // dump escapes line breaks inside strings and adds none of its own, so each entry takes
    // exactly one line.
    std::string line = entry.dump() + "\n";
    // The file is opened and closed for each line, so that another process can read the record
    // while the program runs. With FILE_APPEND_DATA as the only access right, writes go to the end
    // of the file.
    UniqueFile file(CreateFileW(path_.c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A record that cannot be opened loses the entry; the operation being recorded goes on.
    if (!file) return;
    DWORD written = 0;
    WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

 private:
  std::wstring path_;
};

nlohmann::json describe(const WebviewSettings& settings) {
  // Each element is a pair that begins with a string, which makes the JSON library build an object
  // from the list and not an array.
  return {{"status_bar", settings.status_bar},
          {"default_context_menus", settings.default_context_menus},
          {"zoom_control", settings.zoom_control},
          {"dev_tools", settings.dev_tools},
          {"scripts", settings.scripts},
          {"browser_accelerator_keys", settings.browser_accelerator_keys},
          {"general_autofill", settings.general_autofill},
          {"swipe_navigation", settings.swipe_navigation},
          {"non_client_region_support", settings.non_client_region_support},
          {"visible", settings.visible},
          {"focus_on_creation", settings.focus_on_creation}};
}

// One webview: a child window whose messages come back to this object through the pointer in
// GWLP_USERDATA. Since the window holds that address, the object must not move after create;
// StandInEnvironment keeps it on the heap.
class StandInWebview final : public RuntimeWebview {
 public:
  StandInWebview(std::shared_ptr<Record> record, WebviewEvents events)
      : record_(std::move(record)), events_(std::move(events)) {}

  // Destroying the window sends it further messages. With the pointer cleared first, procedure
  // gives them default handling and does not touch an object that is being destroyed.
  ~StandInWebview() override {
    if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
  }

  // Separate from the constructor so that a failure can be returned. procedure already runs inside
  // CreateWindowExW, before window_ is set. The window takes the parent's client size of this
  // moment; later sizes come through set_bounds.
  Status create(HWND parent, const WebviewSettings& settings) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RECT client{};
    GetClientRect(parent, &client);
    window_.reset(CreateWindowExW(0, standin_class, L"Stand-in webview (no web engine)",
                                  WS_CHILD | WS_CLIPSIBLINGS | (settings.visible ? WS_VISIBLE : 0),
                                  0, 0, client.right, client.bottom, parent, nullptr, instance,
                                  this));
    if (!window_) return Error{"cannot create the stand-in webview: " + last_error_text()};
    record_->add({{"event", "webview"}, {"settings", describe(settings)}});
    return Status::ok();
  }

  // Returns before any load event is reported. The posted messages carry no address, so the events
  // name whatever source_ holds when they are handled: after navigating to A and then B without
  // running the loop, both pairs of events report B.
  Status navigate(const std::wstring& uri) override {
    source_ = uri;
    SetWindowTextW(window_.get(), (L"Stand-in webview (no web engine): " + uri).c_str());
    InvalidateRect(window_.get(), nullptr, TRUE);
    record_->add({{"event", "navigate"}, {"uri", narrow(uri)}});
    // The runtime reports a navigation later, from the loop, in this order.
    PostMessageW(window_.get(), content_loading_message, 0, 0);
    PostMessageW(window_.get(), navigation_completed_message, 0, 0);
    return Status::ok();
  }

  // The script is recorded but not run, and the answer is success whatever it contains.
  Status evaluate_script(const std::wstring& script) override {
    record_->add({{"event", "script"}, {"script", narrow(script)}});
    return Status::ok();
  }

  std::wstring source() const override { return source_; }

  void set_bounds(const RECT& bounds) override {
    MoveWindow(window_.get(), bounds.left, bounds.top, bounds.right - bounds.left,
               bounds.bottom - bounds.top, TRUE);
  }

  void move_focus() override { SetFocus(window_.get()); }

  // WM_NCCREATE brings the `this` that create passed, and it is stored for the messages that
  // follow. That message then goes on to DefWindowProcW, whose result lets the creation continue.
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<StandInWebview*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
      case content_loading_message:
        self->record_->add({{"event", "content_loading"}, {"uri", narrow(self->source_)}});
        if (self->events_.content_loading) self->events_.content_loading(self->source_);
        return 0;
      case navigation_completed_message:
        self->record_->add({{"event", "navigation_completed"}, {"uri", narrow(self->source_)}});
        if (self->events_.navigation_completed) self->events_.navigation_completed(self->source_);
        return 0;
      case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (data->dwData != new_window_request_tag) break;
        // The data is valid only while the message is being handled and has no terminator to rely
        // on, so it is copied by its length.
        std::string uri(static_cast<const char*>(data->lpData), data->cbData);
        self->new_window_requested(widen(uri));
        // TRUE tells the sender that the request arrived, whether or not the shell handled it; the
        // outcome is in the record.
        return TRUE;
      }
      case WM_PAINT:
        self->paint();
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

 private:
  // Offers the request to the shell first; without a callback it counts as unhandled. The entry is
  // written before a popup is made, so it is there even if that window cannot be created.
  void new_window_requested(const std::wstring& uri) {
    bool handled = events_.new_window_requested ? events_.new_window_requested(uri) : false;
    record_->add({{"event", "new_window_requested"}, {"uri", narrow(uri)}, {"handled", handled}});
    if (handled) return;
    // Unhandled, the runtime opens a window of its own for the request.
    popups_.emplace_back(
        CreateWindowExW(0, popup_class, (L"Stand-in webview popup: " + uri).c_str(),
                        WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
  }

  void paint() {
    PAINTSTRUCT paint;
    // BeginPaint also marks the area as painted; without it Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(window_.get(), &paint);
    RECT area{};
    GetClientRect(window_.get(), &area);
    // Negative amounts shrink the rectangle on every side: a client area of 640 x 480 leaves 592 x
    // 432 for the text.
    InflateRect(&area, -24, -24);
    std::wstring text =
        L"STAND-IN WEBVIEW \x2014 NOT A BROWSER ENGINE\n\n"
        L"This build has no adapter for the webview runtime, so no web content is shown.\n\n"
        L"Address: " +
        source_;
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_LEFT | DT_WORDBREAK);
    EndPaint(window_.get(), &paint);
  }

  std::shared_ptr<Record> record_;
  WebviewEvents events_;
  // The address last given to navigate; the load events, source and the painted text all read it.
  std::wstring source_;
  // These windows have no owner window, so they are kept here to last as long as the webview.
  std::vector<UniqueWindow> popups_;
  // Declared last and so destroyed first, while the other members still exist.
  UniqueWindow window_;
};

// Shares one record with the webviews it makes, so their entries land in a single file in the
// order they happen, and the record lasts as long as any of them.
class StandInEnvironment final : public WebviewEnvironment {
 public:
  explicit StandInEnvironment(std::shared_ptr<Record> record) : record_(std::move(record)) {}

  Result<std::unique_ptr<RuntimeWebview>> create_webview(HWND parent,
                                                         const WebviewSettings& settings,
                                                         WebviewEvents events) override {
    auto webview = std::make_unique<StandInWebview>(record_, std::move(events));
    if (Status created = webview->create(parent, settings); !created) return created.error();
    std::unique_ptr<RuntimeWebview> result = std::move(webview);
    return result;
  }

 private:
  std::shared_ptr<Record> record_;
};

// Owns the two window classes: the first create_environment registers them and the destructor
// removes them. Windows refuses to remove a class that still has windows, so the webviews and
// their popups have to be gone before the runtime is.
class StandInRuntime final : public WebviewRuntime {
 public:
  ~StandInRuntime() override {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (registered_) {
      UnregisterClassW(standin_class, instance);
      UnregisterClassW(popup_class, instance);
    }
  }

  Result<std::wstring> installed_version() override {
    return registered_runtime_version(runtime_registrations());
  }

  Result<std::unique_ptr<WebviewEnvironment>> create_environment(
      const EnvironmentOptions& options) override {
    // The notice comes once per runtime object and before anything that can fail, so it appears
    // even when no environment results.
    if (!announced_) {
      std::fputs(notice, stderr);
      std::fflush(stderr);
      announced_ = true;
    }
    if (Status ready = register_classes(); !ready) return ready.error();
    // The folder has to exist already, as CreateFileW makes no folders; otherwise the environment
    // is still created, but nothing is recorded.
    auto record = std::make_shared<Record>(options.user_data_folder + L"\\" + record_name);
    record->start();
    record->add({{"event", "environment"},
                 {"user_data_folder", narrow(options.user_data_folder)},
                 {"additional_browser_arguments", narrow(options.additional_browser_arguments)},
                 {"language", narrow(options.language)},
                 {"browser_extensions_enabled", options.browser_extensions_enabled},
                 {"scroll_bar_style", options.scroll_bar_style == ScrollBarStyle::default_style
                                          ? "default"
                                          : "fluent_overlay"}});
    std::unique_ptr<WebviewEnvironment> environment =
        std::make_unique<StandInEnvironment>(std::move(record));
    return environment;
  }

 private:
  // Registers both classes or neither, so that a call after a failure can start over. Once
  // registered_ is set, later environments reuse them.
  Status register_classes() {
    if (registered_) return Status::ok();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW klass{};
    klass.cbSize = sizeof(klass);
    // The text wraps to the window's width, so a change of size has to repaint the whole window
    // and not only the uncovered part.
    klass.style = CS_HREDRAW | CS_VREDRAW;
    klass.lpfnWndProc = StandInWebview::procedure;
    klass.hInstance = instance;
    klass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    klass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    klass.lpszClassName = standin_class;
    if (!RegisterClassExW(&klass)) {
      return Error{"cannot register the stand-in webview: " + last_error_text()};
    }
    // Registration copies the structure, so it can be reused for the second class. Popups have no
    // object behind them and need only the default procedure.
    klass.lpfnWndProc = DefWindowProcW;
    klass.lpszClassName = popup_class;
    if (!RegisterClassExW(&klass)) {
      // Read before UnregisterClassW, which may replace the last error.
      std::string error = last_error_text();
      UnregisterClassW(standin_class, instance);
      return Error{"cannot register the stand-in webview: " + error};
    }
    registered_ = true;
    return Status::ok();
  }

  bool announced_ = false;
  bool registered_ = false;
};

}  // namespace

// Nothing is registered, printed or recorded at this point; that waits for create_environment.
std::unique_ptr<WebviewRuntime> make_webview_runtime() {
  return std::make_unique<StandInRuntime>();
}

}  // namespace shell::win32
