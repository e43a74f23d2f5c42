// The shell's two task dialogs: the About box and the missing-runtime dialog. Both need the
// Common Controls 6 that the executable's manifest asks for.
#pragma once

#include <windows.h>
// After <windows.h>, whose types it needs.
#include <commctrl.h>

#include <string>

#include "shell/menu.hpp"
#include "shell/result.hpp"

namespace shell::win32 {

// A task dialog's texts and choices; config() points into them, so it lives as long as they do.
class ShellTaskDialog {
 public:
  // "About <name>": the information icon, one OK button, the About text, owned by `owner`.
  static ShellTaskDialog about(HWND owner, const AboutMetadata& metadata);
  // "Error": no owner, the error icon, one OK button, the text with the download page's link,
  // which opens in the default browser and leaves the dialog open.
  static ShellTaskDialog missing_runtime();

  TASKDIALOGCONFIG config() const;
  // Shows the dialog on this thread and returns once it is dismissed.
  HRESULT show() const;

 private:
  HWND owner_ = nullptr;
  std::wstring title_;
  std::wstring content_;
  PCWSTR icon_ = nullptr;
  TASKDIALOG_FLAGS flags_ = 0;
  PFTASKDIALOGCALLBACK callback_ = nullptr;
};

// Shows the About box on a thread of its own and returns at once.
Status show_about_box(HWND owner, const AboutMetadata& metadata);

// Opens a link of a task dialog with the system's default handler; the dialog stays open.
HRESULT CALLBACK open_dialog_link(HWND dialog, UINT notification, WPARAM, LPARAM lparam, LONG_PTR);

}  // namespace shell::win32
