#include "fake_webview2.hpp"

#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <vector>

#include "com.hpp"
#include "handles.hpp"
#include "installed_runtime.hpp"
#include "text.hpp"
#include "webview2_entry_points.hpp"
#include "webview2_stubs.h"

// COM objects are released, never deleted through an interface pointer.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// What it does follows the runtime's documented behaviour; each rule is named where it is followed.
// How a test wants the runtime to behave beyond that is read from the environment variable
// CORVEL_FAKE_WEBVIEW2 (a JSON object) when the program starts:
//   "controller": "hold" (creation never completes), "fail" (completes with E_FAIL),
//   "controller_delay_ms": completion that late, "creation_limit_ms": the adapter's time limit,
//   "older_runtime": true (interfaces newer than the first release fail QueryInterface),
//   "process_failed_during_scripts": a kind of process_failed raised, once, while the document
//   scripts are being added,
//   "environment": "invalid_state", "access_denied", "file_exists", "disk_full" or
//   "product_uninstalled" (environment creation completes with that documented error).
// Rules broken by the host are written to the record as {"event": "violation", "rule": ...}.

namespace fake_webview2 {
namespace {

using Microsoft::WRL::ComPtr;
using nlohmann::json;
using shell::win32::co_task_copy;
using shell::win32::ComObject;
using shell::win32::make_com;
using shell::win32::narrow;
using shell::win32::UniqueHandle;
using shell::win32::UniqueWindow;
using shell::win32::widen;

constexpr wchar_t poster_class[] = L"CorvelFakeRuntimePoster";
constexpr wchar_t popup_class[] = L"CorvelFakePopup";
constexpr wchar_t content_class[] = L"CorvelFakeContent";  // the helper's (content_process.cpp)
constexpr UINT run_task_message = WM_APP + 7;
constexpr UINT probe_message = WM_APP + 8;

// What the test asked of the runtime's behaviour (see above).
json behaviour() {
  wchar_t text[2048];
  const DWORD length = GetEnvironmentVariableW(L"CORVEL_FAKE_WEBVIEW2", text, 2048);
  if (length == 0 || length >= 2048) return json::object();
  json parsed = json::parse(narrow(std::wstring(text, length)), nullptr, false);
  return parsed.is_object() ? parsed : json::object();
}

bool older_runtime() { return behaviour().value("older_runtime", false); }

// Interfaces of the runtime's first release, which every runtime answers to.
bool first_release(REFIID iid) {
  return IsEqualIID(iid, IID_ICoreWebView2) || IsEqualIID(iid, IID_ICoreWebView2Controller) ||
         IsEqualIID(iid, IID_ICoreWebView2Settings) ||
         IsEqualIID(iid, IID_ICoreWebView2Environment) ||
         IsEqualIID(iid, IID_ICoreWebView2ContentLoadingEventArgs) ||
         IsEqualIID(iid, IID_ICoreWebView2NavigationCompletedEventArgs) ||
         IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventArgs) ||
         IsEqualIID(iid, IID_ICoreWebView2WebMessageReceivedEventArgs) ||
         IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs) ||
         IsEqualIID(iid, IID_ICoreWebView2AcceleratorKeyPressedEventArgs) ||
         IsEqualIID(iid, IID_ICoreWebView2FrameInfo) ||
         IsEqualIID(iid, IID_ICoreWebView2FrameInfoCollection) ||
         IsEqualIID(iid, IID_ICoreWebView2FrameInfoCollectionIterator);
}

// The IUnknown part of a fake: reference counting and the interfaces of its stub's chain.
template <class Stub>
class Fake : public Stub {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !Stub::implements(iid)) return E_NOINTERFACE;
    // Older runtimes lack newer interfaces: QueryInterface for them fails.
    if (older_ && !IsEqualIID(iid, IID_IUnknown) && !first_release(iid)) return E_NOINTERFACE;
    *out = static_cast<Stub*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Fake() = default;

 private:
  ULONG references_ = 1;
  bool older_ = older_runtime();
};

// The record: one JSON line per entry, appended as it happens.
class Record {
 public:
  // Appends to what an earlier environment of the same run wrote; tests start without it.
  explicit Record(std::wstring path) : path_(std::move(path)) {}

  const std::wstring& path() const { return path_; }

  void add(const json& entry) const {
    const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    HANDLE opened = CreateFileW(path_.c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return;
    const UniqueHandle file(opened);
    DWORD written = 0;
    WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

 private:
  std::wstring path_;
};

// Runs work later, from the thread's messages, as the runtime completes its calls. Work still
// waiting when the poster goes is dropped.
//
// It also watches the rule of the runtime's threading model: no nested message loop (a modal
// menu or dialog, a wait that runs messages) inside one of its event handlers. While a handler
// runs, a probe waits in the thread's queue; a probe taken while the handler is still on the
// stack shows that the handler ran the thread's messages.
class Poster {
 public:
  explicit Poster(std::shared_ptr<Record> record) : record_(std::move(record)) {
    window_.reset(CreateWindowExW(0, poster_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr));
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Poster() { SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0); }
  Poster(const Poster&) = delete;
  Poster& operator=(const Poster&) = delete;

  void post(std::function<void()> task) {
    tasks_.push_back(std::move(task));
    PostMessageW(window_.get(), run_task_message, 0, 0);
  }

  // `task` after `delay` (from a timer of the thread).
  void post_later(std::chrono::milliseconds delay, std::function<void()> task) {
    const UINT_PTR id = ++last_timer_;
    later_[id] = std::move(task);
    SetTimer(window_.get(), id, static_cast<UINT>(delay.count()), nullptr);
  }

  // Runs a handler of the runtime's: `body` with the rule watched.
  template <class Body>
  void handler(const char* event, Body&& body) {
    running_.push_back(event);
    PostMessageW(window_.get(), probe_message, 0, 0);
    body();
    running_.pop_back();
  }
  // The handler on the stack now, if any.
  const char* running() const { return running_.empty() ? nullptr : running_.back(); }

  // Records a rule of the runtime the host broke.
  void violation(const std::string& rule) const {
    record_->add({{"event", "violation"}, {"rule", rule}});
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* poster = reinterpret_cast<Poster*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == run_task_message && poster != nullptr && !poster->tasks_.empty()) {
      auto task = std::move(poster->tasks_.front());
      poster->tasks_.pop_front();
      task();
      return 0;
    }
    if (message == probe_message && poster != nullptr && poster->running()) {
      poster->violation(std::string("a message loop ran inside the ") + poster->running() +
                        " handler");
      return 0;
    }
    if (message == WM_TIMER && poster != nullptr) {
      KillTimer(window, wparam);
      auto found = poster->later_.find(wparam);
      if (found == poster->later_.end()) return 0;
      auto task = std::move(found->second);
      poster->later_.erase(found);
      task();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

 private:
  std::shared_ptr<Record> record_;
  UniqueWindow window_;
  std::deque<std::function<void()>> tasks_;
  std::map<UINT_PTR, std::function<void()>> later_;
  UINT_PTR last_timer_ = 0;
  std::vector<const char*> running_;
};

void register_classes();
std::string explicit_app_user_model_id();

// Handlers of one event, by token.
template <class Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = ++last_;
    handlers_[token->value] = handler;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    handlers_.erase(token.value);
    return S_OK;
  }
  template <class... Arguments>
  void raise(Arguments... arguments) {
    auto copy = handlers_;  // a handler may remove itself
    for (auto& [token, handler] : copy) handler->Invoke(arguments...);
  }
  std::size_t size() const { return handlers_.size(); }

 private:
  std::int64_t last_ = 0;
  std::map<std::int64_t, ComPtr<Handler>> handlers_;
};

class Settings final : public Fake<StubICoreWebView2Settings9> {
 public:
  explicit Settings(std::shared_ptr<Record> record) : record_(std::move(record)) {}

#define FAKE_SETTING(Name)                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                         \
    record_->add({{"event", "setting"}, {"name", #Name}, {"value", value != FALSE}}); \
    return S_OK;                                                                      \
  }
  FAKE_SETTING(IsStatusBarEnabled)
  FAKE_SETTING(AreDefaultContextMenusEnabled)
  FAKE_SETTING(IsZoomControlEnabled)
  FAKE_SETTING(AreDevToolsEnabled)
  FAKE_SETTING(IsScriptEnabled)
  FAKE_SETTING(IsWebMessageEnabled)
  FAKE_SETTING(AreBrowserAcceleratorKeysEnabled)
  FAKE_SETTING(IsGeneralAutofillEnabled)
  FAKE_SETTING(IsPinchZoomEnabled)
  FAKE_SETTING(IsSwipeNavigationEnabled)
  FAKE_SETTING(IsNonClientRegionSupportEnabled)
#undef FAKE_SETTING

 private:
  std::shared_ptr<Record> record_;
};

class ContentLoadingArgs final : public Fake<StubICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(UINT64 navigation, bool error_page)
      : navigation_(navigation), error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    *value = error_page_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    *value = navigation_;
    return S_OK;
  }

 private:
  UINT64 navigation_;
  bool error_page_;
};

// A key as the runtime offers it to the host before the page.
class AcceleratorKeyArgs final : public Fake<StubICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lparam)
      : kind_(kind), key_(key), lparam_(lparam) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    *lparam = lparam_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  bool handled() const { return handled_ != FALSE; }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  INT lparam_;
  BOOL handled_ = FALSE;
};

class NavigationCompletedArgs final : public Fake<StubICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(UINT64 navigation, COREWEBVIEW2_WEB_ERROR_STATUS status, bool succeeded)
      : navigation_(navigation), status_(status), succeeded_(succeeded) {}
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    *value = navigation_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    *value = succeeded_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    *value = status_;
    return S_OK;
  }

 private:
  UINT64 navigation_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  bool succeeded_;
};

class NewWindowArgs final : public Fake<StubICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return co_task_copy(uri_, value); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  bool handled = false;

 private:
  std::wstring uri_;
};

class WebMessageArgs final : public Fake<StubICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::wstring source, std::wstring text)
      : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    return co_task_copy(source_, value);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    return co_task_copy(text_, value);
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

class FrameInfo final : public Fake<StubICoreWebView2FrameInfo> {
 public:
  explicit FrameInfo(std::wstring source) : source_(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return co_task_copy(L"", value); }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    return co_task_copy(source_, value);
  }

 private:
  std::wstring source_;
};

class FrameIterator final : public Fake<StubICoreWebView2FrameInfoCollectionIterator> {
 public:
  explicit FrameIterator(std::vector<std::wstring> sources) : sources_(std::move(sources)) {}
  HRESULT STDMETHODCALLTYPE get_HasCurrent(BOOL* value) override {
    *value = next_ < sources_.size() ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrent(ICoreWebView2FrameInfo** value) override {
    if (next_ >= sources_.size()) return E_INVALIDARG;
    *value = make_com<FrameInfo>(sources_[next_]).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* value) override {
    ++next_;
    return get_HasCurrent(value);
  }

 private:
  std::vector<std::wstring> sources_;
  std::size_t next_ = 0;
};

class FrameCollection final : public Fake<StubICoreWebView2FrameInfoCollection> {
 public:
  explicit FrameCollection(std::vector<std::wstring> sources) : sources_(std::move(sources)) {}
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2FrameInfoCollectionIterator** value) override {
    *value = make_com<FrameIterator>(sources_).Detach();
    return S_OK;
  }

 private:
  std::vector<std::wstring> sources_;
};

class ProcessFailedArgs final : public Fake<StubICoreWebView2ProcessFailedEventArgs2> {
 public:
  ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, std::vector<std::wstring> frames)
      : kind_(kind), frames_(std::move(frames)) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  // The frames the failed process showed (ICoreWebView2ProcessFailedEventArgs2).
  HRESULT STDMETHODCALLTYPE
  get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** value) override {
    *value = make_com<FrameCollection>(frames_).Detach();
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  std::vector<std::wstring> frames_;
};

class Webview;

class Controller final : public Fake<StubICoreWebView2Controller4> {
 public:
  Controller(std::shared_ptr<Record> record, ComPtr<Webview> webview, HWND window)
      : record_(std::move(record)), webview_(std::move(webview)), window_(window) {}

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override;
  // Microsoft's sample host skips the resize while minimised ("Don't resize the app or webview
  // when the app is minimized"): an empty rectangle is flagged, as the page would lay itself out
  // for a 0 x 0 view.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record_->add({{"event", "bounds"},
                  {"width", bounds.right - bounds.left},
                  {"height", bounds.bottom - bounds.top}});
    if (IsRectEmpty(&bounds)) {
      record_->add({{"event", "violation"}, {"rule", "put_Bounds with an empty rectangle"}});
    }
    bounds_ = bounds;
    MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left,
               bounds.bottom - bounds.top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record_->add({{"event", "visible"}, {"value", visible != FALSE}});
    ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    record_->add({{"event", "focus"}});
    SetFocus(window_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    record_->add({{"event", "parent_moved"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    record_->add({{"event", "allow_external_drop"}, {"value", value != FALSE}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                            EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override;

 private:
  std::shared_ptr<Record> record_;
  ComPtr<Webview> webview_;
  HWND window_;
  RECT bounds_{};
};

// The environment's shared state: its record and its poster.
struct Runtime {
  explicit Runtime(std::shared_ptr<Record> written) : record(written), poster(written) {}
  std::shared_ptr<Record> record;
  Poster poster;
  bool browser_alive = true;
  std::vector<ComPtr<IUnknown>> held;               // webviews whose creation never completes
  ICoreWebView2Environment* environment = nullptr;  // while it lives
  Handlers<ICoreWebView2BrowserProcessExitedEventHandler> browser_exited;
};

class BrowserExitedArgs final : public Fake<StubICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE
  get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    *kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    *id = 0;
    return S_OK;
  }
};

// The webview's own drop target, as the runtime registers one on its windows: it takes files and
// navigates to them, and it carries the page's own drag and drop (a drag that starts in the page,
// text dragged into a field). The record gives its address and each drag it sees.
class RuntimeDropTarget final : public ComObject<IDropTarget> {
 public:
  explicit RuntimeDropTarget(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    record_->add({{"event", "runtime_drag"}, {"phase", "enter"}});
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    record_->add({{"event", "runtime_drag"}, {"phase", "leave"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    record_->add({{"event", "runtime_took_a_drop"}});
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }

 private:
  std::shared_ptr<Record> record_;
};

// What a drag carries: files (CF_HDROP) or text (CF_UNICODETEXT).
class DraggedData final : public ComObject<IDataObject> {
 public:
  DraggedData(std::vector<std::wstring> files, std::wstring text)
      : files_(std::move(files)), text_(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format->cfFormat == CF_HDROP && !files_.empty()) {
      std::wstring list;
      for (const auto& file : files_) list += file + L'\0';
      list += L'\0';
      HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
      auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
      drop->pFiles = sizeof(DROPFILES);
      drop->fWide = TRUE;
      std::copy(list.begin(), list.end(),
                reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES)));
      GlobalUnlock(memory);
      return hand_over(memory, medium);
    }
    if (format->cfFormat == CF_UNICODETEXT && !text_.empty()) {
      HGLOBAL memory = GlobalAlloc(GHND, (text_.size() + 1) * sizeof(wchar_t));
      auto* text = static_cast<wchar_t*>(GlobalLock(memory));
      std::copy(text_.begin(), text_.end(), text);
      GlobalUnlock(memory);
      return hand_over(memory, medium);
    }
    return DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    const bool has = (format->cfFormat == CF_HDROP && !files_.empty()) ||
                     (format->cfFormat == CF_UNICODETEXT && !text_.empty());
    return has ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  static HRESULT hand_over(HGLOBAL memory, STGMEDIUM* medium) {
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }

  std::vector<std::wstring> files_;
  std::wstring text_;
};

class Webview final : public Fake<StubICoreWebView2> {
 public:
  Webview(std::shared_ptr<Runtime> runtime, HWND parent) : runtime_(std::move(runtime)) {
    register_classes();
    window_ = CreateWindowExW(0, webview_class, L"Fake webview", WS_CHILD | WS_CLIPSIBLINGS, 0, 0,
                              0, 0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    settings_ = make_com<Settings>(runtime_->record);
    auto target = make_com<RuntimeDropTarget>(runtime_->record);
    const HRESULT registered = RegisterDragDrop(window_, target.Get());
    runtime_->record->add({{"event", "runtime_drop_target"},
                           {"registered", SUCCEEDED(registered)},
                           {"address", reinterpret_cast<std::uintptr_t>(target.Get())}});
    start_content_process();
  }

  HWND window() const { return window_; }

  void close() {
    if (window_ == nullptr) return;
    runtime_->record->add({{"event", "close"},
                           {"handlers",
                            {{"content_loading", content_loading_.size()},
                             {"navigation_completed", navigation_completed_.size()},
                             {"new_window_requested", new_window_requested_.size()},
                             {"web_message_received", web_message_.size()},
                             {"process_failed", process_failed_.size()}}}});
    discard();
  }

  // The window of a webview whose creation failed goes again (it may have gone with its parent).
  void discard() {
    if (window_ == nullptr) return;
    if (IsWindow(window_)) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      RevokeDragDrop(window_);
      DestroyWindow(window_);
    }
    window_ = nullptr;
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (out == nullptr) return E_POINTER;
    *out = settings_.Get();
    (*out)->AddRef();
    return S_OK;
  }
  // The address of the current top-level document: it changes when a navigation commits.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return co_task_copy(source_, out); }

  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    runtime_->record->add({{"event", "navigate"}, {"uri", narrow(uri)}});
    start_navigation(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    runtime_->record->add({{"event", "navigate_to_string"}, {"html", narrow(html)}});
    shown_html_ = html;
    start_navigation(L"about:blank");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    runtime_->record->add({{"event", "script"}, {"script", narrow(script)}});
    // Completed later, from the thread's messages; whoever asked may be gone by then.
    ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> completed(handler);
    runtime_->poster.post([completed] {
      if (completed) completed->Invoke(S_OK, L"null");
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    std::string text = narrow(script);
    // The bridge key stays in memory, as it does in a page; the record shows where it was.
    static const std::regex key_text(R"re(var keyText = "\\"([^"\\]*)\\"";)re");
    std::smatch found;
    if (std::regex_search(text, found, key_text)) {
      bridge_key_ = found[1].str();
      text = std::regex_replace(text, key_text, "var keyText = \"\\\"<key>\\\"\";");
    }
    runtime_->record->add({{"event", "document_script"}, {"script", text}});
    // Asked for, a process fails while the scripts are added, before they complete; once, so the
    // behaviour forgets it.
    json wanted = behaviour();
    if (wanted.contains("process_failed_during_scripts")) {
      const json action = {{"kind", wanted.value("process_failed_during_scripts", "")}};
      wanted.erase("process_failed_during_scripts");
      SetEnvironmentVariableW(L"CORVEL_FAKE_WEBVIEW2", widen(wanted.dump()).c_str());
      ComPtr<Webview> self(this);
      runtime_->poster.post([self, action] { self->process_failed(action); });
    }
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> completed(handler);
    runtime_->poster.post([completed] {
      if (completed) completed->Invoke(S_OK, L"script-id");
    });
    return S_OK;
  }
  // The message goes to the current top-level document, whichever it is; while a navigation is
  // pending it is discarded.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
    runtime_->record->add({{"event", "post_message"},
                           {"message", narrow(message)},
                           {"document", narrow(source_)},
                           {"delivered", pending_ == 0}});
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override {
    return content_loading_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
    return content_loading_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                          EventRegistrationToken* token) override {
    return navigation_completed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return navigation_completed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return new_window_requested_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return new_window_requested_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return web_message_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return web_message_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return process_failed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return process_failed_.remove(token);
  }

  // What a test asks of the page or the user; see act().
  json perform(const json& action) {
    const std::string what = action.value("do", "");
    if (what == "new_window") return new_window(widen(action.value("uri", "")));
    if (what == "fail_next_navigation") {
      failure_ = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(action.value("status", 0));
      http_failure_ = action.value("http_status", 0) >= 400;
      return json::object();
    }
    if (what == "page_call") return page_call(action);
    if (what == "process_failed") return process_failed(action);
    if (what == "page_downloads") return download(widen(action.value("uri", "")));
    if (what == "drag") return drag(action);
    if (what == "click_retry") return click_retry();
    if (what == "page_navigates") {
      // The page goes somewhere by itself (a link, a script), not through the shell.
      start_navigation(widen(action.value("uri", "")));
      return json::object();
    }
    if (what == "web_message") {
      show_document(widen(action.value("source", "")));
      raise_web_message(widen(action.value("source", "")), widen(action.value("message", "")));
      return json::object();
    }
    return {{"error", "unknown action " + what}};
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Webview*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA && self != nullptr) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (data->dwData != command_tag) return FALSE;
      const std::string text(static_cast<const char*>(data->lpData), data->cbData);
      const json action = json::parse(text, nullptr, false);
      const json answer = self->perform(action);
      self->runtime_->record->add({{"event", "action"}, {"action", action}, {"answer", answer}});
      return TRUE;
    }
    // The runtime offers the host the keys its reference lists: keys pressed with Ctrl or Alt,
    // keys that make no character (F-keys, arrows...) and Escape; never plain characters, nor
    // Shift alone. Inside the handler the runtime's own methods work; it is the host's outgoing
    // cross-process COM calls that fail (RPC_E_CANTCALLOUT_ININPUTSYNCCALL), which the fake
    // cannot see.
    if (self != nullptr && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN ||
                            message == WM_KEYUP || message == WM_SYSKEYUP)) {
      const auto key = static_cast<UINT>(wparam);
      const bool system = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
      const bool control = GetKeyState(VK_CONTROL) < 0;
      const bool shift_alone =
          !system && !control && (key == VK_SHIFT || key == VK_LSHIFT || key == VK_RSHIFT);
      const bool character = MapVirtualKeyW(key, MAPVK_VK_TO_CHAR) != 0;
      const bool offered = !shift_alone && (system || control || key == VK_ESCAPE || !character);
      const auto kind = message == WM_KEYDOWN      ? COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN
                        : message == WM_SYSKEYDOWN ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN
                        : message == WM_KEYUP      ? COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP
                                                   : COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
      auto args = make_com<AcceleratorKeyArgs>(kind, key, static_cast<INT>(lparam));
      ComPtr<Webview> alive(self);
      if (offered) {
        self->runtime_->poster.handler("AcceleratorKeyPressed", [&] {
          self->accelerator_keys_.raise(static_cast<ICoreWebView2Controller*>(nullptr), args.Get());
        });
      }
      if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        self->runtime_->record->add(
            {{"event", "key"}, {"key", key}, {"offered", offered}, {"handled", args->handled()}});
      }
      // Keys the host leaves go to the page, which keeps them: Alt+Space, F10 and Alt do not
      // reach the host's window while the webview has the focus (feedback #3840).
      return 0;
    }
    if (self != nullptr && (message == WM_SYSCHAR || message == WM_CHAR)) return 0;
    if (message == WM_PAINT && self != nullptr) {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT area{};
      GetClientRect(window, &area);
      const std::wstring text = L"FAKE WEBVIEW RUNTIME (tests only)\n" + self->source_;
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_LEFT | DT_WORDBREAK);
      EndPaint(window, &paint);
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

 private:
  ~Webview() override { close(); }

  // A navigation as the runtime reports it: content loading when its document commits (the
  // runtime's error page, for a navigation that failed, with IsErrorPage), then navigation
  // completed, both with the navigation's id. Source changes at the commit. A navigation stopped
  // on purpose commits nothing.
  void start_navigation(const std::wstring& uri) {
    SetWindowTextW(window_, (L"Fake webview: " + uri).c_str());
    const auto status = std::exchange(failure_, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    const bool http_failure = std::exchange(http_failure_, false);
    const UINT64 navigation = ++last_navigation_;
    // A navigation can end unsuccessfully with no error page: one stopped (window.stop())
    // commits nothing, and a server's 4xx answer or its demand for credentials commits the
    // server's own page.
    const bool commits = status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
    const bool server_answered =
        http_failure ||
        status == COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED ||
        status == COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED;
    const bool error_page =
        status != COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN && commits && !server_answered;
    ++pending_;
    ComPtr<Webview> self(this);
    // The runtime reports a navigation later, from the loop, in this order.
    runtime_->poster.post([self, uri, navigation, commits, error_page] {
      --self->pending_;
      if (!commits) return;
      self->source_ = uri;
      self->runtime_->record->add(
          {{"event", "content_loading"}, {"uri", narrow(uri)}, {"error_page", error_page}});
      auto args = make_com<ContentLoadingArgs>(navigation, error_page);
      self->runtime_->poster.handler("ContentLoading", [&] {
        self->content_loading_.raise(static_cast<ICoreWebView2*>(self.Get()), args.Get());
      });
    });
    complete_later(uri, navigation, status, !http_failure);
  }

  void complete_later(const std::wstring& uri, UINT64 navigation,
                      COREWEBVIEW2_WEB_ERROR_STATUS status, bool or_success = true) {
    const bool succeeded = status == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN && or_success;
    ComPtr<Webview> self(this);
    runtime_->poster.post([self, uri, navigation, status, succeeded] {
      self->runtime_->record->add({{"event", "navigation_completed"},
                                   {"uri", narrow(uri)},
                                   {"error_status", static_cast<int>(status)}});
      auto args = make_com<NavigationCompletedArgs>(navigation, status, succeeded);
      self->runtime_->poster.handler("NavigationCompleted", [&] {
        self->navigation_completed_.raise(static_cast<ICoreWebView2*>(self.Get()), args.Get());
      });
    });
  }

  // A navigation that turns into a download (Content-Disposition: attachment): nothing commits,
  // the runtime's download UI takes the file, and the navigation ends unsuccessfully as
  // CONNECTION_ABORTED although nothing failed (feedback #2163, #5172).
  json download(const std::wstring& uri) {
    const UINT64 navigation = ++last_navigation_;
    runtime_->record->add({{"event", "download"}, {"uri", narrow(uri)}});
    ++pending_;
    ComPtr<Webview> self(this);
    runtime_->poster.post([self] { --self->pending_; });
    complete_later(uri, navigation, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
    return json::object();
  }

  // The page at `uri` is the current document (a test's shorthand for a page that is there).
  void show_document(const std::wstring& uri) {
    if (uri.empty() || uri == source_) return;
    source_ = uri;
    runtime_->record->add({{"event", "document_shown"}, {"uri", narrow(uri)}});
  }

  // The runtime's windows span two processes: this window (Chrome_WidgetWin_0) is the host's,
  // made in its process; the content windows under it belong to the browser process (feedback
  // #5540, #2907). The fake's browser process is a helper program of the test suite
  // (content_process.cpp) that puts one content window into this one. It is there, its drop
  // target registered, before the webview is handed to the host.
  void start_content_process() {
    std::wstring command = L"\"" FAKE_WEBVIEW2_CONTENT_PROGRAM L"\" " +
                           std::to_wstring(reinterpret_cast<std::uintptr_t>(window_)) + L" \"" +
                           runtime_->record->path() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
      runtime_->record->add({{"event", "content_process_failed"}, {"error", GetLastError()}});
      return;
    }
    CloseHandle(started.hThread);
    content_process_.reset(started.hProcess);
    // Waits for the window and its drop target, answering the messages the helper sends this
    // thread meanwhile (a child window of another process's parent); nothing posted runs here.
    const ULONGLONG deadline = GetTickCount64() + 20000;
    while (GetTickCount64() < deadline) {
      HWND content = FindWindowExW(window_, nullptr, content_class, nullptr);
      if (content != nullptr && GetPropW(content, L"OleDropTargetInterface") != nullptr) return;
      HANDLE process = content_process_.get();
      if (MsgWaitForMultipleObjects(1, &process, FALSE, 10, QS_SENDMESSAGE) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        runtime_->record->add({{"event", "content_process_failed"}, {"exit_code", code}});
        return;
      }
      MSG message;
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    runtime_->record->add({{"event", "content_process_failed"}, {"error", "no window"}});
  }

  // The user drags files or text from another program over the webview and drops it: Windows
  // hands the drag to the target registered on the webview's host window, the one window of the
  // runtime's that is registered as a drop target (feedback #278); the content windows of the
  // browser process under it are left to that process.
  json drag(const json& action) {
    std::vector<std::wstring> files;
    for (const json& file : action.value("files", json::array())) {
      files.push_back(widen(file.get<std::string>()));
    }
    auto data = make_com<DraggedData>(std::move(files), widen(action.value("text", "")));
    auto* target = static_cast<IDropTarget*>(GetPropW(window_, L"OleDropTargetInterface"));
    if (target == nullptr) return {{"error", "no drop target"}};
    ComPtr<IDropTarget> held(target);
    RECT area{};
    GetWindowRect(window_, &area);
    const POINTL at{area.left + 10, area.top + 10};
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    held->DragEnter(data.Get(), MK_LBUTTON, at, &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    held->DragOver(MK_LBUTTON, at, &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    held->Drop(data.Get(), 0, at, &effect);
    return {{"effect", effect}};
  }

  json new_window(const std::wstring& uri) {
    auto args = make_com<NewWindowArgs>(uri);
    runtime_->poster.handler("NewWindowRequested", [&] {
      new_window_requested_.raise(static_cast<ICoreWebView2*>(this), args.Get());
    });
    if (!args->handled) {
      // Unhandled, the runtime opens a window of its own for the request.
      CreateWindowExW(0, popup_class, (L"Fake webview popup: " + uri).c_str(),
                      WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    return {{"handled", args->handled}};
  }

  // A call as the keyed script in the page would send it, with the key it holds ("bridge"), a
  // wrong one ("wrong") or none; a frame's message goes to the frame's own event, which nobody
  // follows here.
  json page_call(const json& action) {
    const std::string key_kind = action.value("key", "bridge");
    json message = {{"origin", ""},
                    {"url", ""},
                    {"document", action.value("document", "d0c")},
                    {"id", action.value("id", 1)},
                    {"command", action.value("command", "")},
                    {"args", action.value("args", json::object())}};
    if (key_kind == "bridge") {
      if (bridge_key_.empty()) return {{"error", "no keyed script was added"}};
      message["key"] = bridge_key_;
    } else if (key_kind == "wrong") {
      message["key"] = "00000000000000000000";
    }
    // A frame's message raises the frame's own event, never the top-level one.
    if (action.value("frame", false)) return {{"frame_message", "no frame listener"}};
    show_document(widen(action.value("source", "")));
    raise_web_message(widen(action.value("source", "")), widen(message.dump()));
    return json::object();
  }

  void raise_web_message(const std::wstring& source, const std::wstring& text) {
    auto args = make_com<WebMessageArgs>(source, text);
    ComPtr<Webview> self(this);
    runtime_->poster.handler("WebMessageReceived", [&] {
      web_message_.raise(static_cast<ICoreWebView2*>(this), args.Get());
    });
  }

  // A process behind the webview fails: the page's ("content"), the browser's ("browser"), a page
  // that stops answering ("unresponsive", which the runtime reports again every few seconds and
  // leaves to the host), or a frame's ("frame", with the addresses of its frames). With the
  // browser, the environment and every webview of it are gone for good.
  json process_failed(const json& action) {
    const std::string kind = action.value("kind", "");
    const auto failed_kind =
        kind == "browser"        ? COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
        : kind == "unresponsive" ? COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
        : kind == "frame"        ? COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED
                                 : COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    std::vector<std::wstring> frames;
    for (const json& frame : action.value("frames", json::array())) {
      frames.push_back(widen(frame.get<std::string>()));
    }
    runtime_->record->add({{"event", "process_failed"}, {"kind", kind}});
    if (kind == "browser") runtime_->browser_alive = false;
    ComPtr<Webview> self(this);
    auto args = make_com<ProcessFailedArgs>(failed_kind, std::move(frames));
    runtime_->poster.handler("ProcessFailed", [&] {
      process_failed_.raise(static_cast<ICoreWebView2*>(this), args.Get());
    });
    if (kind == "browser") {
      close();
      // BrowserProcessExited (ICoreWebView2Environment5) is raised as well, once the browser's
      // processes are gone.
      auto runtime = runtime_;
      runtime_->poster.post([runtime] {
        runtime->record->add(
            {{"event", "browser_process_exited"}, {"handlers", runtime->browser_exited.size()}});
        auto exited = make_com<BrowserExitedArgs>();
        runtime->poster.handler("BrowserProcessExited", [&] {
          runtime->browser_exited.raise(runtime->environment, exited.Get());
        });
      });
    }
    return json::object();
  }

  // What the error page's "Try again" button does: replace the page with its address.
  json click_retry() {
    static const std::regex address(R"re(id="retry"[^>]*data-address="([^"]*)")re");
    const std::string html = narrow(shown_html_);
    std::smatch found;
    if (!std::regex_search(html, found, address)) return {{"error", "no Try again button"}};
    const std::wstring target = widen(found[1].str());
    runtime_->record->add({{"event", "retry"}, {"uri", found[1].str()}});
    start_navigation(target);
    return json::object();
  }

  std::shared_ptr<Runtime> runtime_;
  HWND window_ = nullptr;         // destroyed by close() or with its parent
  UniqueHandle content_process_;  // ends when its window goes with this one
  ComPtr<Settings> settings_;
  std::wstring source_;
  std::wstring shown_html_;
  std::string bridge_key_;
  COREWEBVIEW2_WEB_ERROR_STATUS failure_ = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  bool http_failure_ = false;  // the next navigation's server answers 4xx
  UINT64 last_navigation_ = 0;
  int pending_ = 0;  // navigations started and not committed (or given up) yet
  Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;

 public:
  Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_keys_;
};

HRESULT Controller::get_CoreWebView2(ICoreWebView2** out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<ICoreWebView2*>(webview_.Get());
  (*out)->AddRef();
  return S_OK;
}

HRESULT Controller::add_AcceleratorKeyPressed(
    ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) {
  return webview_->accelerator_keys_.add(handler, token);
}

HRESULT Controller::remove_AcceleratorKeyPressed(EventRegistrationToken token) {
  return webview_->accelerator_keys_.remove(token);
}

HRESULT Controller::Close() {
  record_->add({{"event", "controller_closed"}});
  webview_->close();
  return S_OK;
}

class Environment final : public Fake<StubICoreWebView2Environment5> {
 public:
  explicit Environment(std::shared_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {
    runtime_->environment = this;
  }
  ~Environment() override { runtime_->environment = nullptr; }

  HRESULT STDMETHODCALLTYPE
  add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                           EventRegistrationToken* token) override {
    return runtime_->browser_exited.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
    return runtime_->browser_exited.remove(token);
  }

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    runtime_->record->add({{"event", "create_controller"}});
    // With no explicit AppUserModelID, "a generated Application User Model ID is set to root
    // window" during creation: the window then groups apart from the program's shortcuts.
    if (explicit_app_user_model_id().empty()) {
      runtime_->record->add({{"event", "generated_app_user_model_id"}});
    }
    if (!runtime_->browser_alive) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!IsWindow(parent)) return E_INVALIDARG;
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> completed(handler);
    auto runtime = runtime_;
    const json wanted = behaviour();
    const std::string how = wanted.value("controller", "");
    // "The WebView adds a child window to the provided window before this function returns."
    auto webview = make_com<Webview>(runtime, parent);
    // Held: the runtime never answers (a hung or broken installation).
    if (how == "hold") {
      runtime_->held.emplace_back(static_cast<ICoreWebView2*>(webview.Get()));
      return S_OK;
    }
    auto complete = [runtime, parent, completed, how, webview] {
      if (how == "fail") {
        runtime->record->add({{"event", "controller_failed"}});
        webview->discard();
        completed->Invoke(E_FAIL, nullptr);
        return;
      }
      // A controller whose parent window is gone by now completes with an error.
      if (!IsWindow(parent)) {
        runtime->record->add({{"event", "controller_without_parent"}});
        webview->discard();
        completed->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
        return;
      }
      auto controller = make_com<Controller>(runtime->record, webview, webview->window());
      runtime->poster.handler("CreateCoreWebView2ControllerCompleted",
                              [&] { completed->Invoke(S_OK, controller.Get()); });
    };
    const int delay = wanted.value("controller_delay_ms", 0);
    if (delay > 0) {
      runtime_->poster.post_later(std::chrono::milliseconds(delay), complete);
    } else {
      runtime_->poster.post(complete);
    }
    return S_OK;
  }

 private:
  std::shared_ptr<Runtime> runtime_;
};

std::string read_text(
    ICoreWebView2EnvironmentOptions* options,
    HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*)) {
  LPWSTR raw = nullptr;
  if (FAILED((options->*getter)(&raw)) || raw == nullptr) return "<unreadable>";
  std::string text = narrow(raw);
  CoTaskMemFree(raw);
  return text;
}

template <class Interface>
ComPtr<Interface> query(ICoreWebView2EnvironmentOptions* options, REFIID iid) {
  ComPtr<Interface> found;
  options->QueryInterface(iid, reinterpret_cast<void**>(found.GetAddressOf()));
  return found;
}

// What the environment was created with, read as the runtime reads it: through the options'
// interfaces.
json describe(PCWSTR folder, ICoreWebView2EnvironmentOptions* options) {
  json entry = {{"event", "environment"}, {"user_data_folder", folder ? narrow(folder) : ""}};
  if (options == nullptr) return entry;
  using Options = ICoreWebView2EnvironmentOptions;
  entry["additional_browser_arguments"] =
      read_text(options, &Options::get_AdditionalBrowserArguments);
  entry["language"] = read_text(options, &Options::get_Language);
  entry["target_compatible_browser_version"] =
      read_text(options, &Options::get_TargetCompatibleBrowserVersion);
  if (auto sixth =
          query<ICoreWebView2EnvironmentOptions6>(options, IID_ICoreWebView2EnvironmentOptions6)) {
    BOOL enabled = TRUE;
    sixth->get_AreBrowserExtensionsEnabled(&enabled);
    entry["browser_extensions_enabled"] = enabled != FALSE;
  }
  if (auto eighth =
          query<ICoreWebView2EnvironmentOptions8>(options, IID_ICoreWebView2EnvironmentOptions8)) {
    COREWEBVIEW2_SCROLLBAR_STYLE style = COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY;
    eighth->get_ScrollBarStyle(&style);
    entry["scroll_bar_style"] =
        style == COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT ? "default" : "fluent_overlay";
  }
  return entry;
}

// The id the host set for its process (SetCurrentProcessExplicitAppUserModelID), if any. Wine
// keeps none (its getter answers E_NOTIMPL): then what the test program's hook noted.
std::string explicit_app_user_model_id() {
  PWSTR raw = nullptr;
  if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&raw)) && raw != nullptr) {
    std::string id = narrow(raw);
    CoTaskMemFree(raw);
    return id;
  }
  wchar_t noted[256];
  const DWORD length = GetEnvironmentVariableW(L"CORVEL_TEST_APP_USER_MODEL_ID", noted, 256);
  return length == 0 || length >= 256 ? "" : narrow(std::wstring(noted, length));
}

// How many windows the host's process had when it set its id (-1: not known).
int windows_before_app_user_model_id() {
  wchar_t noted[32];
  const DWORD length =
      GetEnvironmentVariableW(L"CORVEL_TEST_WINDOWS_BEFORE_APP_USER_MODEL_ID", noted, 32);
  return length == 0 || length >= 32 ? -1 : _wtoi(noted);
}

HRESULT STDAPICALLTYPE available_version(PCWSTR browser_folder, LPWSTR* version) {
  if (version == nullptr) return E_POINTER;
  *version = nullptr;
  if (browser_folder != nullptr) return E_INVALIDARG;  // the shell names no browser folder
  auto registered = registered_runtime_version(runtime_registrations());
  if (!registered) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return co_task_copy(*registered, version);
}

HRESULT STDAPICALLTYPE create_environment(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (handler == nullptr || user_data_folder == nullptr) return E_POINTER;
  register_classes();
  auto runtime = std::make_shared<Runtime>(
      std::make_shared<Record>(std::wstring(user_data_folder) + L"\\" + record_name));
  json entry = describe(user_data_folder, options);
  entry["browser_folder_given"] = browser_folder != nullptr;
  entry["app_user_model_id"] = explicit_app_user_model_id();
  entry["windows_before_app_user_model_id"] = windows_before_app_user_model_id();
  runtime->record->add(entry);
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completed(handler);
  // Environment creation can fail with ERROR_INVALID_STATE (options differ from a browser
  // process already running on that folder), E_ACCESSDENIED, ERROR_FILE_EXISTS, ERROR_DISK_FULL
  // and ERROR_PRODUCT_UNINSTALLED.
  static const std::map<std::string, HRESULT> failures = {
      {"invalid_state", HRESULT_FROM_WIN32(ERROR_INVALID_STATE)},
      {"access_denied", E_ACCESSDENIED},
      {"file_exists", HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)},
      {"disk_full", HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
      {"product_uninstalled", HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED)},
  };
  const auto failure = failures.find(behaviour().value("environment", ""));
  if (failure != failures.end()) {
    const HRESULT result = failure->second;
    runtime->poster.post([runtime, completed, result] { completed->Invoke(result, nullptr); });
    return S_OK;
  }
  runtime->poster.post([runtime, completed] {
    auto environment = make_com<Environment>(runtime);
    completed->Invoke(S_OK, environment.Get());
  });
  return S_OK;
}

void register_classes() {
  WNDCLASSEXW klass{};
  klass.cbSize = sizeof(klass);
  klass.hInstance = GetModuleHandleW(nullptr);
  klass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  klass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  const std::pair<const wchar_t*, WNDPROC> classes[] = {
      {webview_class, Webview::procedure},
      {poster_class, Poster::procedure},
      {popup_class, DefWindowProcW},
  };
  for (const auto& [name, procedure] : classes) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(klass.hInstance, name, &existing)) continue;
    klass.lpszClassName = name;
    klass.lpfnWndProc = procedure;
    RegisterClassExW(&klass);
  }
}

}  // namespace

json act(HWND window, const json& action) {
  auto* webview = reinterpret_cast<Webview*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (webview == nullptr) return {{"error", "not a fake webview"}};
  return webview->perform(action);
}

}  // namespace fake_webview2

namespace shell::win32 {

Result<WebView2Library> load_webview2_library() {
  WebView2Library library;
  library.entry_points.available_version = fake_webview2::available_version;
  library.entry_points.create_environment = fake_webview2::create_environment;
  const int limit = fake_webview2::behaviour().value("creation_limit_ms", 0);
  if (limit > 0) library.creation_limit = std::chrono::milliseconds(limit);
  return library;
}

}  // namespace shell::win32
