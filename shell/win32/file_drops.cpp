/*
 * Puts a drop target of the shell's own over the one a window already has, and settles at the
 * start of a drag who handles it. FileDrops::take collects the windows, reads the target each one
 * holds, revokes it and registers a FileDropTarget wrapped around it. DragEnter looks for files in
 * the data and keeps its choice in two flags, which the later phases follow to the sink, to the
 * wrapped target or to a refusal. RegisterDragDrop needs OLE initialized on the calling thread.
 */
#include "file_drops.hpp"

#include <shellapi.h>

#include <algorithm>
#include <utility>

#include "text.hpp"

namespace shell::win32 {
namespace {

// The files a drag carries (CF_HDROP); empty when it carries none.
std::vector<std::string> dragged_files(IDataObject* data) {
  std::vector<std::string> paths;
  if (data == nullptr) return paths;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return paths;
  if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      std::wstring path(length + 1, L'\0');
      DragQueryFileW(drop, i, path.data(), length + 1);
      path.resize(length);
      paths.push_back(narrow(path));
    }
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return paths;
}

// The target a window of this process holds now, as OLE keeps it for the window (it is not
// handed out otherwise).
ComPtr<IDropTarget> registered_target(HWND window) {
  // Null when the window has no target. The pointer means something only in the process that
  // registered it, so callers pass windows that ours() accepted.
  auto* held = static_cast<IDropTarget*>(GetPropW(window, L"OleDropTargetInterface"));
  return ComPtr<IDropTarget>(held);
}

class FileDropTarget final : public ComObject<IDropTarget> {
 public:
  FileDropTarget(HWND window, DragDropSink sink, ComPtr<IDropTarget> others)
      : window_(window), sink_(std::move(sink)), others_(std::move(others)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                      DWORD* effect) override {
    DragDropEvent event{DragDropPhase::enter, dragged_files(data), position(point)};
    // At most one of the two flags is true; with both false the drag is refused.
    files_ = !event.paths.empty();
    forwarding_ = !files_ && others_;
    if (forwarding_) return others_->DragEnter(data, keys, point, effect);
    set(effect);
    if (files_) sink_(event);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override {
    // OLE passes no data object here, so the choice made in DragEnter stands.
    if (forwarding_) return others_->DragOver(keys, point, effect);
    set(effect);
    if (files_) sink_(DragDropEvent{DragDropPhase::over, {}, position(point)});
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragLeave() override {
    // The flag is cleared before the call, so the drag is over for this object whatever the other
    // target returns.
    if (std::exchange(forwarding_, false)) return others_->DragLeave();
    if (files_) sink_(DragDropEvent{DragDropPhase::leave, {}, {}});
    files_ = false;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point,
                                 DWORD* effect) override {
    if (std::exchange(forwarding_, false)) return others_->Drop(data, keys, point, effect);
    // The paths are read again from the data, since DragEnter kept only whether there were any.
    DragDropEvent event{DragDropPhase::drop, dragged_files(data), position(point)};
    files_ = false;
    if (event.paths.empty()) {
      if (effect) *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    if (effect) *effect = DROPEFFECT_COPY;
    sink_(event);
    return S_OK;
  }

 private:
  void set(DWORD* effect) const {
    if (effect) *effect = files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }

  DragPosition position(POINTL point) const {
    POINT client{point.x, point.y};
    ScreenToClient(window_, &client);
    UINT dpi = GetDpiForWindow(window_);
    if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
    // At 144 DPI the scale is 144 / 96 = 1.5, so client pixel 300 becomes 200.
    const double scale = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
    return {client.x / scale, client.y / scale};
  }

  HWND window_;
  DragDropSink sink_;
  ComPtr<IDropTarget> others_;
  bool files_ = false;
  bool forwarding_ = false;
};

}  // namespace

ComPtr<IDropTarget> make_file_drop_target(HWND window, DragDropSink sink,
                                          ComPtr<IDropTarget> others) {
  return make_com<FileDropTarget>(window, std::move(sink), std::move(others));
}

FileDrops::FileDrops(HWND window, DragDropSink sink)
    : window_(window),
      sink_([rental = lease_.rent(), sink = std::move(sink)](const DragDropEvent& event) {
        // The sink is called only while the rental holds, as OLE may keep a target longer than its
        // FileDrops lives.
        if (rental) sink(event);
      }) {}

FileDrops::~FileDrops() {
  // Ended before the targets are revoked, so that nothing reaches the sink during the teardown.
  lease_.end();
  for (HWND taken : taken_) RevokeDragDrop(taken);
}

namespace {

// Whether `window` belongs to this process. The runtime's content windows belong to its browser
// process: their properties hold pointers into that process's memory, and their drop handling
// is not ours to change.
bool ours(HWND window) {
  DWORD owner = 0;
  // A zero thread id means the window is gone, which counts as not ours.
  return GetWindowThreadProcessId(window, &owner) != 0 && owner == GetCurrentProcessId();
}

}  // namespace

void FileDrops::take() {
  std::vector<HWND> windows{window_};
  // Visits deeper descendants as well as direct children, and returns before the local vector goes
  // away.
  EnumChildWindows(
      window_,
      [](HWND child, LPARAM found) {
        if (ours(child)) reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  std::erase_if(taken_, [](HWND taken) { return !IsWindow(taken); });
  for (HWND window : windows) {
    if (std::find(taken_.begin(), taken_.end(), window) != taken_.end()) continue;
    // The webview's own target stays behind ours, for every drag that is not the shell's.
    ComPtr<IDropTarget> own = registered_target(window);
    // RegisterDragDrop refuses a window that already has a target. The old one must be read first,
    // because revoking removes the property it is found by.
    RevokeDragDrop(window);
    // Given the top window, not the child, so positions share one origin whichever window the drag
    // is over.
    auto target = make_file_drop_target(window_, sink_, std::move(own));
    if (SUCCEEDED(RegisterDragDrop(window, target.Get()))) taken_.push_back(window);
  }
}

}  // namespace shell::win32
