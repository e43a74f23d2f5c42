#include "win32_platform.hpp"

#include <shobjidl.h>

#include "compiled_catalogues.hpp"
#include "native_errors.hpp"
#include "shell/backend/missing_runtime.hpp"
#include "system_random.hpp"
#include "task_dialogs.hpp"
#include "test_hooks.hpp"
#include "text.hpp"
#include "tray_icons.hpp"
#include "webview_options.hpp"
#include "win32_commands.hpp"
#include "win32_window.hpp"
#include "window_icon.hpp"
#include "window_owner.hpp"

namespace shell {

Builder Builder::create() {
  return create(std::make_unique<win32::Win32Platform>(win32::make_webview_runtime()));
}

namespace win32 {
namespace {

constexpr wchar_t loop_class[] = L"CorvelShellLoop";
// Both messages are meant for the loop window alone; the WM_APP range keeps them apart from the
// system's own messages.
constexpr UINT ready_message = WM_APP + 1;
constexpr UINT task_message = WM_APP + 2;

// The configuration step's stack: reserved, not committed.
constexpr SIZE_T config_stack_reserve = 8 * 1024 * 1024;
constexpr wchar_t config_thread_name[] = L"corvel-config";

// Borrows the caller's function; it stays valid because the caller waits for the thread to end
// before returning.
struct ConfigThread {
  const std::function<void()>* body;
};

// An exception leaving a thread's entry function would end the whole process, so it stops here.
// The exit code is 0 either way: whoever supplied the body must check what it produced, not the
// status of the run.
DWORD WINAPI config_thread_main(void* data) {
  try {
    (*static_cast<ConfigThread*>(data)->body)();
  } catch (...) {
    // The caller sees that nothing was produced and reports it.
  }
  return 0;
}

// SetThreadDescription exists from Windows 10 1607 on; older systems leave the thread unnamed.
void name_thread(HANDLE thread, const wchar_t* name) {
  using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // kernel32 is loaded in every Win32 process, so the handle is taken without a reference and
  // needs no release.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  FARPROC found = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
  if (found == nullptr) return;
  auto set_description =
      reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void (*)()>(found));
  (void)set_description(thread, name);
}

}  // namespace

namespace {

// The user's interface language as a language tag ("de-DE"), as the webview is told it.
std::vector<std::string> interface_languages() {
  auto language = user_interface_language();
  if (!language) return {};
  return {narrow(*language)};
}

}  // namespace

Win32Platform::Win32Platform(std::unique_ptr<WebviewRuntime> runtime)
    : runtime_(std::move(runtime)),
      translator_(compiled_catalogues(), interface_languages()),
      instance_(GetModuleHandleW(nullptr)) {}

Win32Platform::~Win32Platform() {
  lease_.end();
  // Its tray window is of a class of ours, unregistered below.
  command_backend_.reset();
  environments_.clear();
  loop_window_.reset();
  for (ATOM klass : window_classes_) {
    UnregisterClassW(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(klass)), instance_);
  }
}

Status Win32Platform::fill_random(std::span<std::uint8_t> out) { return fill_system_random(out); }

Status Win32Platform::run_on_config_thread(const std::function<void()>& body) {
  ConfigThread data{&body};
  UniqueHandle thread(CreateThread(nullptr, config_stack_reserve, config_thread_main, &data,
                                   CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) return from_last_error("unable to create thread with 8MiB stack");
  name_thread(thread.get(), config_thread_name);
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    Error error = from_last_error("unable to create thread with 8MiB stack");
    TerminateThread(thread.get(), 1);
    return error;
  }
  if (WaitForSingleObject(thread.get(), INFINITE) != WAIT_OBJECT_0) {
    return from_last_error("failed to join on thread");
  }
  return Status::ok();
}

// Without one, the webview runtime gives the window an id of its own ("a generated Application
// User Model ID is set to root window"), which no shortcut carries. A system that refuses it
// keeps grouping by program path: no reason to stop.
void Win32Platform::set_application_id(std::string_view identifier) {
  const std::wstring id = widen(identifier);
  if (SUCCEEDED(SetCurrentProcessExplicitAppUserModelID(id.c_str()))) {
    test_hooks::app_user_model_id_set(id.c_str());
  }
}

Status Win32Platform::open(PlatformEvents& events, std::string_view bridge_key) {
  // Per-monitor DPI awareness is the manifest's (resources/common-controls.manifest): it holds
  // before the first instruction, so before any window of COM, OLE or ours.
  apartment_.emplace();
  if (FAILED(apartment_->result()) && apartment_->result() != RPC_E_CHANGED_MODE) {
    return from_hresult(apartment_->result(), "cannot initialise COM");
  }
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
  InitCommonControlsEx(&controls);

  WNDCLASSEXW klass{};
  klass.cbSize = sizeof(klass);
  klass.lpfnWndProc = loop_procedure;
  klass.hInstance = instance_;
  klass.lpszClassName = loop_class;
  for (ATOM registered : {RegisterClassExW(&klass), Win32Window::register_class(instance_),
                          TrayIcons::register_class(instance_)}) {
    if (registered == 0) return from_last_error("cannot register a window class");
    window_classes_.push_back(registered);
  }
  loop_window_.reset(
      CreateWindowExW(0, loop_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, this));
  if (!loop_window_) return from_last_error("cannot create the event loop");

  events_ = &events;
  bridge_key_ = std::string(bridge_key);
  loop_thread_ = GetCurrentThreadId();
  if (Status loaded = runtime_->load(); !loaded) return loaded.error();
  // The runtime check: asked once, the answer holds for the run.
  runtime_version_.emplace(runtime_->installed_version());
  return Status::ok();
}

void Win32Platform::environment_for(const WindowRequest& request, bool fresh,
                                    std::function<void(Result<WebviewEnvironment*>)> done) {
  auto made_options = environment_options(request.entry, request.config);
  if (!made_options) return done(made_options.error());
  const EnvironmentOptions& options = *made_options;
  const std::wstring folder = options.user_data_folder;
  if (auto found = environments_.find(folder); found != environments_.end()) {
    if (!fresh) return done(found->second.get());
    environments_.erase(found);
  }
  // One creation per folder at a time: later askers wait for the same environment.
  if (auto waiting = pending_.find(folder); waiting != pending_.end()) {
    waiting->second.push_back(std::move(done));
    return;
  }
  if (Status created = create_folder(folder); !created) return done(created.error());
  pending_[folder].push_back(std::move(done));
  runtime_->create_environment(options, [this, rental = lease_.rent(),
                                         folder](Result<std::unique_ptr<WebviewEnvironment>> made) {
    if (!rental) return;
    auto waiting = pending_.find(folder);
    if (waiting == pending_.end()) return;
    auto waiters = std::move(waiting->second);
    pending_.erase(waiting);
    if (!made) {
      for (auto& waiter : waiters) waiter(made.error());
      return;
    }
    WebviewEnvironment* environment = made->get();
    environments_[folder] = std::move(*made);
    for (auto& waiter : waiters) waiter(environment);
  });
}

void Win32Platform::startup_failed(Error reason) {
  (void)post([this, rental = lease_.rent(), reason = std::move(reason)] {
    if (!rental) return;
    // A runtime gone since the check is as good as none: the user is told the same.
    if (reason.kind == ErrorKind::unavailable) {
      (void)ShellTaskDialog::missing_runtime().show();
    }
    if (rental && events_) events_->startup_failed(reason.text);
  });
}

Result<std::unique_ptr<NativeWindow>> Win32Platform::create_window(const WindowRequest& request,
                                                                   WindowEvents& events) {
  const WindowEntry& entry = request.entry;
  if (!window_icon_) {
    auto icon = make_window_icon(request.config.default_window_icon);
    if (!icon) return icon.error();
    window_icon_ = std::move(*icon);
  }
  auto window = Win32Window::create(*this, entry, events, window_icon_.get());
  if (!window) return window.error();

  // The webview: never without a runtime; the user is told before the window is given up.
  if (!*runtime_version_) {
    (void)ShellTaskDialog::missing_runtime().show();
    return Error{ErrorKind::unavailable, std::string(missing_runtime_error)};
  }
  // The window shows at once, and its webview appears in it once the runtime has made it.
  (*window)->create_webview(request);
  (*window)->show_soon();
  std::unique_ptr<NativeWindow> result = std::move(*window);
  return result;
}

bool Win32Platform::translate_accelerator(MSG& message) const {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  if (message.hwnd == nullptr) return false;
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  const Win32Window* owner = Win32Window::of(root);
  HACCEL table = owner ? owner->accelerators() : nullptr;
  return table != nullptr && TranslateAcceleratorW(root, table, &message) != 0;
}

CommandBackend* Win32Platform::command_backend() {
  if (!command_backend_) command_backend_ = std::make_unique<Win32CommandBackend>(*this);
  return command_backend_.get();
}

void Win32Platform::show_about(const AboutMetadata& metadata) {
  (void)show_about_box(nullptr, metadata);
}

int Win32Platform::run_loop() {
  PostMessageW(loop_window_.get(), ready_message, 0, 0);
  MSG message;
  // An exit code set before the loop starts means that no message is handled at all, not even the
  // ready one.
  while (!exit_code_) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // Neither a failed read nor WM_QUIT sets an exit code here, so the result is 0 unless one was
    // set by then.
    if (got == -1) break;
    if (got == 0) {
      events_->quit_message();
      break;
    }
    if (translate_accelerator(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  ended_ = true;
  std::lock_guard lock(tasks_lock_);
  tasks_.clear();
  return exit_code_.value_or(0);
}

void Win32Platform::quit(int exit_code) {
  // The first code wins: quit(3) followed by quit(0) ends the run with 3.
  if (exit_code_) return;
  exit_code_ = exit_code;
  // Wakes the loop, which then sees the exit code.
  if (loop_window_) PostMessageW(loop_window_.get(), WM_NULL, 0, 0);
}

bool Win32Platform::on_loop_thread() const { return GetCurrentThreadId() == loop_thread_; }

Status Win32Platform::post(std::function<void()> task) {
  if (ended_) return errors::platform("the event loop has ended");
  {
    std::lock_guard lock(tasks_lock_);
    tasks_.push_back(std::move(task));
  }
  if (!PostMessageW(loop_window_.get(), task_message, 0, 0)) {
    return from_last_error("cannot post to the event loop");
  }
  return Status::ok();
}

// Empties the queue rather than running one task per message: after three quick posts the first
// message may run all three, and the other two find nothing.
void Win32Platform::run_tasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(tasks_lock_);
      if (tasks_.empty() || ended_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs outside the lock, so a task may post another one without deadlock. It has already left
    // the queue, so a nested message loop cannot run it twice.
    task();
  }
}

LRESULT CALLBACK Win32Platform::loop_procedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  auto* platform = window_owner<Win32Platform>(window, message, lparam);
  if (platform != nullptr) {
    if (message == ready_message) {
      platform->events_->ready();
      return 0;
    }
    if (message == task_message) {
      platform->run_tasks();
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace win32
}  // namespace shell
