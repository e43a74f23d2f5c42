// The Win32 backend of the shell: the message loop of the main thread, top-level windows with a
// menu bar, task dialogs, and the webview runtime behind its port (webview_runtime.hpp).
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "handles.hpp"
#include "shell/backend/lease.hpp"
#include "shell/backend/platform.hpp"
#include "shell/backend/translations.hpp"
#include "webview_runtime.hpp"

namespace shell::win32 {

class Win32Platform final : public Platform {
 public:
  explicit Win32Platform(std::unique_ptr<WebviewRuntime> runtime);
  ~Win32Platform() override;

  Status fill_random(std::span<std::uint8_t> out) override;
  Status run_on_config_thread(const std::function<void()>& body) override;
  // The process's Application User Model ID, before any window: the taskbar groups and pins the
  // windows under it, as the installers' shortcuts name it. The application identifier itself.
  void set_application_id(std::string_view identifier) override;
  Status open(PlatformEvents& events, std::string_view bridge_key) override;
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowRequest& request,
                                                      WindowEvents& events) override;
  void show_about(const AboutMetadata& metadata) override;
  int run_loop() override;
  void quit(int exit_code) override;
  bool on_loop_thread() const override;
  Status post(std::function<void()> task) override;

  CommandBackend* command_backend() override;
  const Translator& translator() const override { return translator_; }

  PlatformEvents& events() { return *events_; }
  HINSTANCE instance() const { return instance_; }
  // Hands a key message to the accelerator table of the menu bar of the window it is for (or of
  // the window that holds the control it is for); true when it became a menu command.
  bool translate_accelerator(MSG& message) const;
  // The environment of the webview of `request`'s window, made on first use (`done` hears of it
  // at once when it is there, otherwise once the runtime has made it); `fresh` drops the one
  // there is first (its browser process has ended).
  void environment_for(const WindowRequest& request, bool fresh,
                       std::function<void(Result<WebviewEnvironment*>)> done);
  // How long the runtime may take over one step of making a webview.
  std::chrono::milliseconds creation_limit() const { return runtime_->creation_limit(); }
  // A window's webview could not be made at start-up: after the missing-runtime dialog when the
  // runtime is gone (`reason` is unavailable), the run ends with its text. Carried out from the
  // loop, outside any handler of the runtime's.
  void startup_failed(Error reason);
  const std::string& bridge_key() const { return bridge_key_; }

 private:
  static LRESULT CALLBACK loop_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_tasks();

  std::unique_ptr<WebviewRuntime> runtime_;
  // The shell's texts in the user's interface language, from the catalogues compiled in.
  CatalogueTranslator translator_;
  std::optional<Result<std::wstring>> runtime_version_;  // asked once, when the loop is made
  // One environment per profile folder: webviews of the same folder share one profile.
  std::map<std::wstring, std::unique_ptr<WebviewEnvironment>> environments_;
  // Environments on their way, with whoever waits for each.
  std::map<std::wstring, std::vector<std::function<void(Result<WebviewEnvironment*>)>>> pending_;
  std::optional<ComApartment> apartment_;
  HINSTANCE instance_ = nullptr;
  PlatformEvents* events_ = nullptr;
  std::string bridge_key_;
  DWORD loop_thread_ = 0;
  std::vector<ATOM> window_classes_;
  UniqueWindow loop_window_;  // message-only: the ready event and posted tasks arrive here
  std::mutex tasks_lock_;
  std::deque<std::function<void()>> tasks_;
  std::atomic<bool> ended_ = false;
  std::optional<int> exit_code_;
  UniqueIcon window_icon_;
  std::unique_ptr<CommandBackend> command_backend_;
  Lease lease_;  // ended first: no completion of the runtime's reaches a platform that is gone
};

}  // namespace shell::win32
