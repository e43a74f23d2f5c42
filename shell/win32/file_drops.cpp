#include "file_drops.hpp"

#include <shellapi.h>

#include <algorithm>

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

class FileDropTarget final : public ComObject<IDropTarget> {
 public:
  FileDropTarget(HWND window, DragDropSink sink) : window_(window), sink_(std::move(sink)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point,
                                      DWORD* effect) override {
    DragDropEvent event{DragDropPhase::enter, dragged_files(data), position(point)};
    files_ = !event.paths.empty();
    set(effect);
    if (files_) sink_(event);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
    set(effect);
    if (files_) sink_(DragDropEvent{DragDropPhase::over, {}, position(point)});
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragLeave() override {
    if (files_) sink_(DragDropEvent{DragDropPhase::leave, {}, {}});
    files_ = false;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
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
    const double scale = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
    return {client.x / scale, client.y / scale};
  }

  HWND window_;
  DragDropSink sink_;
  bool files_ = false;
};

}  // namespace

ComPtr<IDropTarget> make_file_drop_target(HWND window, DragDropSink sink) {
  return make_com<FileDropTarget>(window, std::move(sink));
}

FileDrops::FileDrops(HWND window, DragDropSink sink) : window_(window) {
  target_ = make_file_drop_target(
      window, [rental = lease_.rent(), sink = std::move(sink)](const DragDropEvent& event) {
        if (rental) sink(event);
      });
}

FileDrops::~FileDrops() {
  lease_.end();
  for (HWND taken : taken_) RevokeDragDrop(taken);
}

void FileDrops::take() {
  std::vector<HWND> windows{window_};
  EnumChildWindows(
      window_,
      [](HWND child, LPARAM found) {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  std::erase_if(taken_, [](HWND taken) { return !IsWindow(taken); });
  for (HWND window : windows) {
    if (std::find(taken_.begin(), taken_.end(), window) != taken_.end()) continue;
    // The webview's own handling goes; ours takes its place.
    RevokeDragDrop(window);
    if (SUCCEEDED(RegisterDragDrop(window, target_.Get()))) taken_.push_back(window);
  }
}

}  // namespace shell::win32
