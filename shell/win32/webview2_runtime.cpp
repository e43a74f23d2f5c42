// The webview runtime port over WebView2: the runtime check, an environment per profile created
// with our options, and webviews whose controller fills their window's client area. The runtime
// completes creation asynchronously on this thread, and the adapter hands each completion on as
// it comes. Every handler given to the runtime holds a rental of its owner's lease and does
// nothing once the owner is gone.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "com.hpp"
#include "native_errors.hpp"
#include "shell/backend/lease.hpp"
#include "shell/backend/missing_runtime.hpp"
#include "text.hpp"
#include "webview2_entry_points.hpp"

namespace shell::win32 {
namespace {

// The bits are kept but read as unsigned and printed in decimal: E_ACCESSDENIED, 0x80070005, ends
// in "(error 2147942405)".
std::string hresult_text(HRESULT result) { return system_error_text(static_cast<DWORD>(result)); }

// What a documented failure of the runtime's creation means here, in one line; other failures
// are told by their system text alone.
Error creation_failure(const char* what, HRESULT result) {
  // Stays empty for a code that has no line of its own here, which sends it to from_hresult()
  // below. The uninstalled case returns at once instead, because its kind is unavailable and not
  // the one the code would map to.
  std::string reason;
  if (result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) {
    reason = "the profile folder is in use by a webview runtime started with other options";
  } else if (result == E_ACCESSDENIED) {
    reason = "the webview runtime was denied access to the profile folder";
  } else if (result == HRESULT_FROM_WIN32(ERROR_DISK_FULL)) {
    reason = "the disk of the profile folder is full";
  } else if (result == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)) {
    reason = "the webview runtime found a file where its profile data belongs";
  } else if (result == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED)) {
    // The runtime went away since the check: as good as missing, and the user is told so.
    return {ErrorKind::unavailable,
            std::string(missing_runtime_error) + ": it was uninstalled while " + what + " " +
                hresult_text(result),
            hresult_code(result)};
  }
  if (reason.empty()) {
    return from_hresult(result, std::string("the webview runtime failed ") + what);
  }
  // With a full disk while creating the webview this reads "the webview runtime failed creating
  // the webview: the disk of the profile folder is full", then the system's text and "(error
  // 2147942512)".
  return {hresult_kind(result),
          std::string("the webview runtime failed ") + what + ": " + reason + " " +
              hresult_text(result),
          hresult_code(result)};
}

// The options an environment is created with. The runtime reads them through its interfaces;
// interfaces we do not implement keep the runtime's defaults.
class Options final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions2,
                       ICoreWebView2EnvironmentOptions3, ICoreWebView2EnvironmentOptions5,
                       ICoreWebView2EnvironmentOptions6, ICoreWebView2EnvironmentOptions8> {
 public:
  // Copies the wishes, so the object does not depend on the caller's EnvironmentOptions once it is
  // built. A scroll bar style other than fluent_overlay becomes the runtime's default style.
  explicit Options(const EnvironmentOptions& options)
      : arguments_(options.additional_browser_arguments),
        language_(options.language),
        extensions_(options.browser_extensions_enabled ? TRUE : FALSE),
        scroll_bar_style_(options.scroll_bar_style == ScrollBarStyle::fluent_overlay
                              ? COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY
                              : COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT) {}

  // Strings go out through co_task_copy() because a COM caller frees a string result with
  // CoTaskMemFree; a pointer into the member would break that.
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return co_task_copy(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // A null string is stored as an empty one, since a std::wstring cannot be assigned from a null
    // pointer. The other string setters do the same.
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return co_task_copy(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_task_copy(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    return read(single_sign_on_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    single_sign_on_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override {
    return read(exclusive_folder_, value);
  }
  HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) override {
    exclusive_folder_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) override {
    return read(crash_reporting_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL value) override {
    crash_reporting_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* value) override {
    return read(tracking_prevention_, value);
  }
  HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL value) override {
    tracking_prevention_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
    return read(extensions_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override {
    extensions_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) override {
    // The style is an enumeration and not a BOOL, so it cannot go through read() and repeats its
    // null check.
    if (value == nullptr) return E_POINTER;
    *value = scroll_bar_style_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) override {
    scroll_bar_style_ = value;
    return S_OK;
  }

 private:
  // Serves the BOOL getters: a null out-pointer is answered with E_POINTER and never written
  // through.
  static HRESULT read(BOOL own, BOOL* value) {
    if (value == nullptr) return E_POINTER;
    *value = own;
    return S_OK;
  }

  std::wstring arguments_;
  std::wstring language_;
  // The runtime version the SDK was made for: older runtimes refuse to serve it.
  std::wstring target_version_ = SHELL_WEBVIEW2_TARGET_VERSION;
  // EnvironmentOptions does not set the next four. As this class implements the interfaces that
  // carry them, the runtime reads these values in place of its own defaults; tracking prevention
  // is TRUE so that implementing its interface does not switch it off.
  BOOL single_sign_on_ = FALSE;
  BOOL exclusive_folder_ = FALSE;
  BOOL crash_reporting_ = FALSE;
  BOOL tracking_prevention_ = TRUE;
  // This and the style below have no initial value here: the constructor has to set both.
  BOOL extensions_;
  COREWEBVIEW2_SCROLLBAR_STYLE scroll_bar_style_;
};

// What the user is told about a navigation that failed, by the runtime's reason; none for the
// ends that are not a network, name or certificate failure (a navigation stopped on purpose, an
// error the server answered with), which the runtime shows as it does.
std::optional<LoadFailureKind> failure_kind(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  // A status that falls to the default, such as OPERATION_CANCELED, gives no kind, and
  // navigation_completed() then reports the end of the navigation without a failure.
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return LoadFailureKind::insecure_connection;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return LoadFailureKind::host_not_found;
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:  // a download ends so too: see below
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      return LoadFailureKind::unreachable;
    default:
      return std::nullopt;
  }
}

// Covers the same statuses as failure_kind(), so the text is not empty where
// navigation_completed() uses it. A status added there needs a line here too, or its failure is
// reported without a detail.
std::string status_text(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
      return "The server's certificate is for another name.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
      return "The server's certificate has expired.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
      return "The client certificate contains errors.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
      return "The server's certificate has been revoked.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return "The server's certificate is not valid.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return "The server's name could not be resolved.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return "The server could not be reached.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return "The connection timed out.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
      return "The connection was aborted.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      return "The connection was reset.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return "The network connection was lost.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      return "The connection to the server failed.";
    default:
      return "";
  }
}

// Every setting of the table, each through the interface that carries it. A runtime older than
// an interface keeps its own default for what that interface sets.
Status apply_settings(const ComPtr<ICoreWebView2Settings>& settings,
                      const WebviewSettings& wanted) {
  struct Put {
    const char* name;
    HRESULT result;
  };
  const auto flag = [](bool value) { return value ? TRUE : FALSE; };
  // The setters run while the list is built and their results are looked at afterwards, so one
  // refused setting does not keep the others from being tried. Web messages are fixed at TRUE and
  // not a wish of the caller: without them web_message() would never hear the page.
  std::vector<Put> puts = {
      {"status bar", settings->put_IsStatusBarEnabled(flag(wanted.status_bar))},
      {"default context menus",
       settings->put_AreDefaultContextMenusEnabled(flag(wanted.default_context_menus))},
      {"zoom control", settings->put_IsZoomControlEnabled(flag(wanted.zoom_control))},
      {"developer tools", settings->put_AreDevToolsEnabled(flag(wanted.dev_tools))},
      {"scripts", settings->put_IsScriptEnabled(flag(wanted.scripts))},
      {"web messages", settings->put_IsWebMessageEnabled(TRUE)},
  };
  // query() gives null when the runtime lacks the interface. The setting then adds no entry to the
  // list, so an older runtime is not an error; the blocks below work the same way.
  if (auto third = query<ICoreWebView2Settings3>(settings)) {
    puts.push_back({"browser accelerator keys", third->put_AreBrowserAcceleratorKeysEnabled(
                                                    flag(wanted.browser_accelerator_keys))});
  }
  if (auto fourth = query<ICoreWebView2Settings4>(settings)) {
    puts.push_back(
        {"general autofill", fourth->put_IsGeneralAutofillEnabled(flag(wanted.general_autofill))});
  }
  // Pinch zoom has no wish of its own. It follows zoom_control, so that switching zoom off covers
  // the gesture as well as the keys and the wheel.
  if (auto fifth = query<ICoreWebView2Settings5>(settings)) {
    puts.push_back({"pinch zoom", fifth->put_IsPinchZoomEnabled(flag(wanted.zoom_control))});
  }
  if (auto sixth = query<ICoreWebView2Settings6>(settings)) {
    puts.push_back(
        {"swipe navigation", sixth->put_IsSwipeNavigationEnabled(flag(wanted.swipe_navigation))});
  }
  if (auto ninth = query<ICoreWebView2Settings9>(settings)) {
    puts.push_back({"non-client region support", ninth->put_IsNonClientRegionSupportEnabled(
                                                     flag(wanted.non_client_region_support))});
  }
  // The first failure in list order names the setting in the error; later ones go unreported.
  for (const Put& put : puts) {
    if (FAILED(put.result)) {
      return from_hresult(put.result, std::string("cannot set the webview's ") + put.name);
    }
  }
  return Status::ok();
}

// One live webview: the controller places, shows and focuses it, the core webview loads pages and
// talks to them. It is made in two steps, the constructor storing the parts and listen()
// registering the handlers, because registering can fail and a constructor has no Status to
// return. The handlers keep a plain pointer to this object, so it must stay at one address; it
// lives behind a unique_ptr for that.
class WebView2Webview final : public RuntimeWebview {
 public:
  WebView2Webview(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> webview,
                  WebviewEvents events)
      : controller_(std::move(controller)),
        webview_(std::move(webview)),
        events_(std::move(events)) {}

  ~WebView2Webview() override {
    // Ended before anything else, so a handler that runs during the calls below, or later, finds
    // its rental over and leaves the dying object alone. The handlers are removed while the
    // webview is still open, and Close() comes last.
    lease_.end();
    webview_->remove_ContentLoading(content_loading_);
    webview_->remove_NavigationCompleted(navigation_completed_);
    webview_->remove_NewWindowRequested(new_window_requested_);
    webview_->remove_WebMessageReceived(web_message_received_);
    webview_->remove_ProcessFailed(process_failed_);
    controller_->remove_AcceleratorKeyPressed(key_pressed_);
    controller_->Close();
  }

  // Registers the handlers one after another; a step runs only if those before it succeeded, so
  // `added` keeps the first failure. After a failure the caller drops the object, and the
  // destructor removes what was registered. To be called once: a second call would overwrite the
  // tokens and leave the first handlers with no way to remove them.
  Status listen() {
    const Rental rental = lease_.rent();
    HRESULT added = webview_->add_ContentLoading(
        make_handler<ICoreWebView2ContentLoadingEventHandler>(
            [this, rental](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
              // The rental is tested before `this` is used, because the runtime may hold the
              // handler longer than the object lives. S_OK goes back either way: our state is no
              // failure of the runtime's event.
              if (rental) guarded([&] { content_loading(args); });
              return S_OK;
            })
            .Get(),
        &content_loading_);
    if (SUCCEEDED(added)) {
      added = webview_->add_NavigationCompleted(
          make_handler<ICoreWebView2NavigationCompletedEventHandler>(
              [this, rental](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                if (rental) guarded([&] { navigation_completed(args); });
                return S_OK;
              })
              .Get(),
          &navigation_completed_);
    }
    if (SUCCEEDED(added)) {
      added = webview_->add_NewWindowRequested(
          make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
              [this, rental](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                if (rental) guarded([&] { new_window_requested(args); });
                return S_OK;
              })
              .Get(),
          &new_window_requested_);
    }
    if (SUCCEEDED(added)) {
      added = webview_->add_WebMessageReceived(
          make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
              [this, rental](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                if (rental) guarded([&] { web_message(args); });
                return S_OK;
              })
              .Get(),
          &web_message_received_);
    }
    if (SUCCEEDED(added)) {
      added = webview_->add_ProcessFailed(
          make_handler<ICoreWebView2ProcessFailedEventHandler>(
              [this, rental](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                if (rental) guarded([&] { process_failed(args); });
                return S_OK;
              })
              .Get(),
          &process_failed_);
    }
    if (SUCCEEDED(added)) {
      added = controller_->add_AcceleratorKeyPressed(
          make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
              [this, rental](ICoreWebView2Controller*,
                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                if (rental) guarded([&] { key_pressed(args); });
                return S_OK;
              })
              .Get(),
          &key_pressed_);
    }
    if (FAILED(added)) return from_hresult(added, "cannot follow the webview's events");
    return Status::ok();
  }

  // Success means that the runtime accepted the navigation. How it ended is heard later, through
  // navigation_completed().
  Status navigate(const std::wstring& uri) override {
    return checked(webview_->Navigate(uri.c_str()), "cannot start a navigation");
  }

  Status navigate_to_string(const std::wstring& html) override {
    return checked(webview_->NavigateToString(html.c_str()), "cannot show a page");
  }

  Status evaluate_script(const std::wstring& script) override {
    // Fire and forget: the result is of no interest, and may arrive after this webview is gone.
    auto ignored = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        [](HRESULT, LPCWSTR) { return S_OK; });
    // The check covers handing the script over; an exception thrown inside the script does not
    // reach the caller.
    return checked(webview_->ExecuteScript(script.c_str(), ignored.Get()),
                   "cannot hand the script to the webview");
  }

  void add_document_script(const std::wstring& script, std::function<void(Status)> done) override {
    // Shared because two places may have to answer: the completion handler, or the branch below
    // when the call is refused at once. The handler does not touch this object and needs no
    // rental, so the answer can still arrive after the webview is gone.
    auto shared = std::make_shared<std::function<void(Status)>>(std::move(done));
    HRESULT started = webview_->AddScriptToExecuteOnDocumentCreated(
        script.c_str(),
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [shared](HRESULT result, LPCWSTR) {
              guarded([&] {
                if (FAILED(result)) {
                  (*shared)(from_hresult(
                      result, "the webview runtime failed adding a script for new documents"));
                } else {
                  (*shared)(Status::ok());
                }
              });
              return S_OK;
            })
            .Get());
    if (FAILED(started)) {
      (*shared)(from_hresult(started, "cannot add a script for new documents"));
    }
  }

  Status post_message(const std::wstring& message) override {
    return checked(webview_->PostWebMessageAsString(message.c_str()),
                   "cannot send a message to the page");
  }

  // The address of the current document. The string is given its owner before the result is
  // checked, so it is freed on each path; a failed read gives an empty address, which the events
  // pass on as it is.
  std::wstring source() const override {
    wchar_t* raw = nullptr;
    const HRESULT read = webview_->get_Source(&raw);
    CoTaskString owned(raw);
    return SUCCEEDED(read) && owned ? std::wstring(owned.get()) : std::wstring();
  }

  void set_bounds(const RECT& bounds) override { controller_->put_Bounds(bounds); }

  // The bounds are relative to the parent and do not change when the window moves, but the runtime
  // must still be told, for what it places by screen position.
  void window_moved() override { controller_->NotifyParentWindowPositionChanged(); }

  void move_focus() override {
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  void set_visible(bool visible) override { controller_->put_IsVisible(visible ? TRUE : FALSE); }

 private:
  // Turns the immediate answer of a runtime call into a Status, with `what` as the start of the
  // message.
  static Status checked(HRESULT result, const char* what) {
    if (FAILED(result)) return from_hresult(result, what);
    return Status::ok();
  }

  // Nothing may unwind into the runtime.
  template <class Body>
  static void guarded(Body&& body) {
    try {
      body();
    } catch (...) {
    }
  }

  // The runtime commits its own error page for a navigation that failed; a navigation that became
  // a download commits nothing (and yet ends "unsuccessfully", as aborted). Which navigations
  // showed the error page is known from here, by their id.
  void content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
    BOOL error_page = FALSE;
    UINT64 navigation = 0;
    // The id is kept only when both reads succeed. If the id cannot be read, the event below still
    // says that an error page is loading, but the completion will carry no failure.
    if (SUCCEEDED(args->get_IsErrorPage(&error_page)) && error_page &&
        SUCCEEDED(args->get_NavigationId(&navigation))) {
      error_pages_.push_back(navigation);
    }
    if (events_.content_loading) events_.content_loading(source(), error_page != FALSE);
  }

  // Joins the end of a navigation with what content_loading() noted. Say navigation 7 goes to an
  // unknown host: its id was stored with the error page, is found and erased here, and
  // HOST_NAME_NOT_RESOLVED makes a host_not_found failure. Say navigation 8 became a download: it
  // ends as CONNECTION_ABORTED, but its id was never stored, so no failure is made, although
  // failure_kind() would call that status unreachable.
  void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL succeeded = TRUE;
    UINT64 navigation = 0;
    bool error_page = false;
    if (SUCCEEDED(args->get_NavigationId(&navigation))) {
      const auto found = std::find(error_pages_.begin(), error_pages_.end(), navigation);
      error_page = found != error_pages_.end();
      // Each stored id is used up by its completion, which keeps the list from growing with every
      // failed page.
      if (error_page) error_pages_.erase(found);
    }
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    std::optional<LoadFailure> failure;
    if (error_page && SUCCEEDED(args->get_IsSuccess(&succeeded)) && !succeeded &&
        SUCCEEDED(args->get_WebErrorStatus(&status))) {
      // An error page whose status has no kind leaves `failure` empty, and the listener hears a
      // completion like any other.
      if (auto kind = failure_kind(status)) {
        failure = LoadFailure{*kind, narrow(source()), status_text(status)};
      }
    }
    if (events_.navigation_completed) events_.navigation_completed(source(), failure);
  }

  // The answer is given before the handler returns, as no deferral is taken, so the listener must
  // decide at once. True means that it dealt with the address and the runtime opens nothing; with
  // false, or without a listener, the runtime goes on to open its own window. An address that
  // cannot be read reaches the listener empty.
  void new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    wchar_t* raw = nullptr;
    const HRESULT read = args->get_Uri(&raw);
    CoTaskString uri(raw);
    const std::wstring address = SUCCEEDED(read) && uri ? std::wstring(uri.get()) : L"";
    const bool handled = events_.new_window_requested && events_.new_window_requested(address);
    args->put_Handled(handled ? TRUE : FALSE);
  }

  void web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (!events_.web_message) return;
    wchar_t* raw_source = nullptr;
    const HRESULT read_source = args->get_Source(&raw_source);
    CoTaskString source(raw_source);
    // The keyed script sends text only; anything else is not the bridge's.
    wchar_t* raw_text = nullptr;
    const HRESULT read_text = args->TryGetWebMessageAsString(&raw_text);
    CoTaskString text(raw_text);
    // Source and text are both needed, so a message lacking either is dropped without a report.
    // TryGetWebMessageAsString fails for anything but a string: a page that posts an object such
    // as {a: 1} ends here. The source travels with the text so the listener knows which document
    // sent it.
    if (FAILED(read_source) || !source || FAILED(read_text) || !text) return;
    events_.web_message(source.get(), narrow(text.get()));
  }

  void process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    // Without a listener, or when the kind cannot be read, there is nothing to tell.
    if (!events_.process_failed || FAILED(args->get_ProcessFailedKind(&kind))) return;
    // Helpers and the GPU process come back without us.
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        events_.process_failed(ProcessFailure::content, {});
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        events_.process_failed(ProcessFailure::browser, {});
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        events_.process_failed(ProcessFailure::unresponsive, {});
        break;
      // The one kind that carries addresses: a frame's process can end while the page around it
      // lives on, and the listener learns from the list which frames were hit. The other kinds
      // pass an empty list.
      case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
        events_.process_failed(ProcessFailure::frame, failed_frames(args));
        break;
      default:
        break;
    }
  }

  // The addresses of the frames a failed process showed; none from a runtime too old to say.
  static std::vector<std::wstring> failed_frames(ICoreWebView2ProcessFailedEventArgs* args) {
    std::vector<std::wstring> frames;
    ComPtr<ICoreWebView2ProcessFailedEventArgs> held(args);
    auto second = query<ICoreWebView2ProcessFailedEventArgs2>(held);
    ComPtr<ICoreWebView2FrameInfoCollection> collection;
    ComPtr<ICoreWebView2FrameInfoCollectionIterator> iterator;
    // The order matters: each call uses the pointer that the one before it filled, and the first
    // failure or null ends the chain with an empty list.
    if (!second || FAILED(second->get_FrameInfosForFailedProcess(collection.GetAddressOf())) ||
        !collection || FAILED(collection->GetIterator(iterator.GetAddressOf())) || !iterator) {
      return frames;
    }
    BOOL more = FALSE;
    // With two frames the first is read, MoveNext says there is more, the second is read, MoveNext
    // says there is none and the loop ends. A frame whose address cannot be read is skipped and
    // the walk goes on.
    while (SUCCEEDED(iterator->get_HasCurrent(&more)) && more) {
      ComPtr<ICoreWebView2FrameInfo> frame;
      if (SUCCEEDED(iterator->GetCurrent(frame.GetAddressOf())) && frame) {
        wchar_t* raw = nullptr;
        const HRESULT read = frame->get_Source(&raw);
        CoTaskString source(raw);
        if (SUCCEEDED(read) && source) frames.emplace_back(source.get());
      }
      // A failed step ends the walk with the frames found so far; going on would read the same
      // frame again and again.
      if (FAILED(iterator->MoveNext(&more)) || !more) break;
    }
    return frames;
  }

  // Presses and releases (a lone Alt opens the menu bar when it is let go); characters stay the
  // page's. The answer is given at once: the window acts on the key later, from its own messages.
  void key_pressed(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    UINT key = 0;
    INT lparam = 0;
    // A key that no one listens for, or that cannot be read in full, is left unhandled and goes on
    // to the page.
    if (!events_.key_pressed || FAILED(args->get_KeyEventKind(&kind)) ||
        FAILED(args->get_VirtualKey(&key)) || FAILED(args->get_KeyEventLParam(&lparam))) {
      return;
    }
    // The kind becomes the window message that the key would have caused in a window of our own,
    // so the listener can treat it like one: F4 pressed while Alt is held arrives as WM_SYSKEYDOWN
    // with VK_F4 and the original lparam.
    UINT message = 0;
    if (kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) {
      message = WM_KEYDOWN;
    } else if (kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
      message = WM_SYSKEYDOWN;
    } else if (kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP) {
      message = WM_KEYUP;
    } else if (kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP) {
      message = WM_SYSKEYUP;
    } else {
      return;
    }
    // Only a key the listener claims is marked as handled, which keeps it from the page and from
    // the browser's own shortcuts.
    if (events_.key_pressed(message, key, static_cast<LPARAM>(lparam)))
      (void)args->put_Handled(TRUE);
  }

  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  // Any of these callbacks may be empty, so each is tested before it is called.
  WebviewEvents events_;
  // The tokens are written by listen() and needed by the destructor to remove the handlers. One
  // that was never filled stays zero.
  EventRegistrationToken content_loading_{};
  EventRegistrationToken navigation_completed_{};
  EventRegistrationToken new_window_requested_{};
  EventRegistrationToken web_message_received_{};
  EventRegistrationToken process_failed_{};
  EventRegistrationToken key_pressed_{};
  std::vector<UINT64> error_pages_;  // navigations whose document is the runtime's error page
  // The rentals held by the event handlers come from this lease, and the destructor ends it.
  Lease lease_;
};

// A profile's environment, from which webviews are made. Making one is asynchronous:
// create_webview() starts it, the runtime's completion brings a controller, and made() turns that
// into a finished RuntimeWebview or an error for `done`.
class WebView2Environment final : public WebviewEnvironment {
 public:
  explicit WebView2Environment(ComPtr<ICoreWebView2Environment> environment)
      : environment_(std::move(environment)) {}

  void create_webview(HWND parent, const WebviewSettings& settings, WebviewEvents events,
                      Completed<std::unique_ptr<RuntimeWebview>> done) override {
    // `done` is shared between the completion handler and the branch for a call refused at once.
    // The handler captures no `this`, just copies of what made() needs, so it does not depend on
    // this object when it runs.
    auto shared = std::make_shared<Completed<std::unique_ptr<RuntimeWebview>>>(std::move(done));
    HRESULT started = environment_->CreateCoreWebView2Controller(
        parent, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    [shared, parent, settings, events = std::move(events)](
                        HRESULT result, ICoreWebView2Controller* controller) mutable {
                      guarded([&] {
                        (*shared)(made(result, controller, parent, settings, std::move(events)));
                      });
                      return S_OK;
                    })
                    .Get());
    // Here the caller hears the failure before create_webview() has returned, so `done` must be
    // ready to run that early.
    if (FAILED(started)) (*shared)(creation_failure("creating the webview", started));
  }

 private:
  template <class Body>
  static void guarded(Body&& body) {
    try {
      body();
    } catch (...) {
    }
  }

  // The webview of a completed controller, set up as `settings` say.
  static Result<std::unique_ptr<RuntimeWebview>> made(HRESULT result,
                                                      ICoreWebView2Controller* completed,
                                                      HWND parent, const WebviewSettings& settings,
                                                      WebviewEvents events) {
    // On failure the controller is not looked at; the code is turned into words by the same
    // function as a call refused at once.
    if (FAILED(result)) return creation_failure("creating the webview", result);
    ComPtr<ICoreWebView2Controller> controller(completed);
    if (!controller) return errors::platform("the webview runtime created no webview");
    ComPtr<ICoreWebView2> webview;
    ComPtr<ICoreWebView2Settings> runtime_settings;
    HRESULT read = controller->get_CoreWebView2(webview.ReleaseAndGetAddressOf());
    if (SUCCEEDED(read)) read = webview->get_Settings(runtime_settings.ReleaseAndGetAddressOf());
    if (FAILED(read) || !webview || !runtime_settings) {
      // Nothing owns the controller's closing yet, so it is done by hand. Once webview_made exists
      // below, its destructor closes the controller on each early return.
      controller->Close();
      // The reads can succeed and still leave a null pointer; there is no failing code then, and
      // E_POINTER is reported.
      return from_hresult(FAILED(read) ? read : E_POINTER, "cannot reach the new webview");
    }
    auto webview_made = std::make_unique<WebView2Webview>(controller, webview, std::move(events));
    // Settings take effect with the next navigation, so they are put in place before the webview
    // is handed out and its owner can load a page.
    if (Status applied = apply_settings(runtime_settings, settings); !applied) {
      return applied.error();
    }
    // The result is not checked, and an older runtime without this interface keeps its own
    // handling of drops: neither stops the webview from being made.
    if (auto fourth = query<ICoreWebView2Controller4>(controller)) {
      // Files dropped from outside are the shell's, when it takes them.
      fourth->put_AllowExternalDrop(settings.shell_takes_file_drops ? FALSE : TRUE);
    }
    // A minimised parent has an empty client area: the window gives the bounds once restored.
    RECT client{};
    if (!IsIconic(parent) && GetClientRect(parent, &client)) controller->put_Bounds(client);
    controller->put_IsVisible(settings.visible ? TRUE : FALSE);
    // The handlers are registered before the caller gets the webview, so the events of its first
    // navigation are not missed. Focus comes after the last step that can fail, so a webview that
    // is about to be dropped does not take the keyboard.
    if (Status listening = webview_made->listen(); !listening) return listening.error();
    if (settings.focus_on_creation) webview_made->move_focus();
    std::unique_ptr<RuntimeWebview> handed = std::move(webview_made);
    return handed;
  }

  ComPtr<ICoreWebView2Environment> environment_;
};

// The way into the runtime: it loads the library when first needed, tells the installed version
// and makes environments. Both of those call load() themselves, so the caller need not keep an
// order.
class WebView2Runtime final : public WebviewRuntime {
 public:
  explicit WebView2Runtime(WebView2LibraryLoader loader) : loader_(std::move(loader)) {}

  Status load() override {
    // Loading happens once. A failed attempt leaves library_ empty, so the next call tries again.
    if (library_) return Status::ok();
    auto loaded = loader_();
    if (!loaded) return loaded.error();
    library_.emplace(std::move(*loaded));
    return Status::ok();
  }

  Result<std::wstring> installed_version() override {
    if (Status loaded = load(); !loaded) return loaded.error();
    wchar_t* raw = nullptr;
    // A null folder asks for the runtime installed on the machine, not for one shipped in a
    // folder; create_environment() passes null for the same reason.
    const HRESULT asked = library_->entry_points.available_version(nullptr, &raw);
    CoTaskString version(raw);
    if (FAILED(asked) || !version) {
      // The call may also succeed and give no version string. That counts as missing too, with
      // ERROR_FILE_NOT_FOUND as the code, since there is no failing one to report.
      const HRESULT missing = FAILED(asked) ? asked : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      return Error{ErrorKind::unavailable,
                   "no webview runtime is installed: " + hresult_text(missing),
                   hresult_code(missing)};
    }
    return std::wstring(version.get());
  }

  void create_environment(const EnvironmentOptions& options,
                          Completed<std::unique_ptr<WebviewEnvironment>> done) override {
    // A library that cannot be loaded is reported through `done` as well, before this method
    // returns, so the caller has a single place to handle failures.
    if (Status loaded = load(); !loaded) return done(loaded.error());
    auto shared = std::make_shared<Completed<std::unique_ptr<WebviewEnvironment>>>(std::move(done));
    ComPtr<Options> own_options = make_com<Options>(options);
    HRESULT started = library_->entry_points.create_environment(
        nullptr, options.user_data_folder.c_str(), own_options.Get(),
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [shared](HRESULT result, ICoreWebView2Environment* environment) {
              // This handler runs on a call from the runtime, which no exception may enter. It has
              // three outcomes: a failure code, success without an environment, and an
              // environment, which is wrapped in a ComPtr to hold it beyond this call.
              try {
                if (FAILED(result)) {
                  (*shared)(creation_failure("creating the webview environment", result));
                } else if (environment == nullptr) {
                  (*shared)(errors::platform("the webview runtime created no environment"));
                } else {
                  (*shared)(
                      std::unique_ptr<WebviewEnvironment>(std::make_unique<WebView2Environment>(
                          ComPtr<ICoreWebView2Environment>(environment))));
                }
              } catch (...) {
              }
              return S_OK;
            })
            .Get());
    if (FAILED(started)) {
      (*shared)(creation_failure("creating the webview environment", started));
    }
  }

  std::chrono::milliseconds creation_limit() const override {
    // Before the library is loaded the answer is the default of a fresh WebView2Library, 30
    // seconds. Afterwards it is the value the loader chose, so the limit may change once load()
    // has succeeded.
    return library_ ? library_->creation_limit : WebView2Library{}.creation_limit;
  }

 private:
  WebView2LibraryLoader loader_;
  // Keeps the module loaded together with the entry points that lead into it. It is set once by
  // load() and not replaced, so the pointers stay valid as long as this object.
  std::optional<WebView2Library> library_;
};

}  // namespace

std::unique_ptr<WebviewRuntime> make_webview2_runtime(WebView2LibraryLoader loader) {
  return std::make_unique<WebView2Runtime>(std::move(loader));
}

// The loader is passed on as a function and not called here, so making the runtime loads nothing
// and cannot fail for a missing library; load() reports that.
std::unique_ptr<WebviewRuntime> make_webview_runtime() {
  return make_webview2_runtime(load_webview2_library);
}

}  // namespace shell::win32
