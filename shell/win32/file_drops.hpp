// Files dragged onto a window from outside belong to the shell, not to the page: the window and
// every child window of its webview made in this process get the shell's drop target in place of
// their own (the webview's content windows of its browser process are left alone), and each
// phase of such a drag (enter, over, drop, leave) is reported as a drag-and-drop event of the
// window. The page sees no such drag, and a drop never navigates. Every other drag (one that
// starts in the page, text from another program) goes on to the webview's own target, so drag
// and drop within the page keeps working.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "com.hpp"
#include "shell/backend/lease.hpp"
#include "shell/drag_drop.hpp"

namespace shell::win32 {

using DragDropSink = std::function<void(const DragDropEvent& event)>;

// The drop target: reports drags of files over `window` (positions in its client area, logical
// pixels) to `sink`; other drags go to `others` (the target it replaces), or are refused when
// there is none.
ComPtr<IDropTarget> make_file_drop_target(HWND window, DragDropSink sink,
                                          ComPtr<IDropTarget> others = nullptr);

class FileDrops {
 public:
  FileDrops(HWND window, DragDropSink sink);
  ~FileDrops();
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;

  // Takes drops on the window and on each of its child windows of this process not taken yet,
  // never touching a window of another process. Called again when
  // the webview may have made new child windows.
  void take();

 private:
  HWND window_;
  Lease lease_;
  DragDropSink sink_;
  std::vector<HWND> taken_;
};

}  // namespace shell::win32
