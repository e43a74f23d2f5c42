/*
 * Builds the shell's task dialogs as plain values and shows them with TaskDialogIndirect. The two
 * factories differ in the fields they set, config() turns those into the system's structure, and
 * show() blocks its thread until the dialog closes. That is why show_about_box() gives a heap copy
 * to a new thread, which owns it from then on.
 */
#include "task_dialogs.hpp"

#include <shellapi.h>

#include <memory>

#include "handles.hpp"
#include "native_errors.hpp"
#include "shell/backend/missing_runtime.hpp"
#include "text.hpp"

namespace shell::win32 {
namespace {

DWORD WINAPI about_box_thread(void* data) {
  // Ownership is taken before anything else, so the dialog is freed on return, after the apartment
  // declared below it has ended.
  std::unique_ptr<ShellTaskDialog> dialog(static_cast<ShellTaskDialog*>(data));
  ComApartment apartment;
  (void)dialog->show();
  return 0;
}

}  // namespace

ShellTaskDialog ShellTaskDialog::about(HWND owner, const AboutMetadata& metadata) {
  ShellTaskDialog dialog;
  dialog.owner_ = owner;
  dialog.title_ = L"About " + widen(metadata.name.value_or(""));
  dialog.content_ = widen(about_text(metadata));
  dialog.icon_ = TD_INFORMATION_ICON;
  dialog.flags_ = TDF_ALLOW_DIALOG_CANCELLATION;
  return dialog;
}

ShellTaskDialog ShellTaskDialog::missing_runtime() {
  ShellTaskDialog dialog;
  dialog.title_ = widen(missing_runtime_title);
  dialog.content_ = widen(missing_runtime_content);
  dialog.icon_ = TD_ERROR_ICON;
  // Without TDF_ENABLE_HYPERLINKS the link would show as plain text and open_dialog_link() would
  // hear no click.
  dialog.flags_ = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  dialog.callback_ = open_dialog_link;
  return dialog;
}

TASKDIALOGCONFIG ShellTaskDialog::config() const {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner_;
  config.dwFlags = flags_;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = title_.c_str();
  config.pszMainIcon = icon_;
  config.pszContent = content_.c_str();
  config.pfCallback = callback_;
  return config;
}

HRESULT ShellTaskDialog::show() const {
  TASKDIALOGCONFIG settings = config();
  int button = 0;
  return TaskDialogIndirect(&settings, &button, nullptr, nullptr);
}

Status show_about_box(HWND owner, const AboutMetadata& metadata) {
  auto dialog = std::make_unique<ShellTaskDialog>(ShellTaskDialog::about(owner, metadata));
  UniqueHandle thread(CreateThread(nullptr, 0, about_box_thread, dialog.get(), 0, nullptr));
  // Without a thread the unique_ptr still owns the dialog and frees it here. With one, the dialog
  // may already be deleted, so it must not be touched again, just released.
  if (!thread) return from_last_error("cannot start the About box");
  (void)dialog.release();  // the thread owns it now
  return Status::ok();
}

HRESULT CALLBACK open_dialog_link(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    // A link that cannot be opened does nothing; the dialog stays either way.
    (void)ShellExecuteW(nullptr, nullptr, reinterpret_cast<PCWSTR>(lparam), nullptr, nullptr,
                        SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace shell::win32
