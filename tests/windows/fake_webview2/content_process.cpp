// The fake runtime's browser process: the real runtime's content windows belong to
// msedgewebview2.exe, not to the host (feedback #5540, #2907), and so does this program's one
// content window, a child of the fake's host window in the host's process.
//
//   fake_webview2_content.exe HOST_WINDOW RECORD_FILE
//
// The window holds a drop target registered by this process, as a window of the browser process
// may: its property OleDropTargetInterface points into this process's memory, at an address the
// host does not map, so that a host reading the pointer and calling through it fails at once
// instead of by chance. The process ends with its window (which goes with the host window) or
// with the host's process, whichever comes first. What it sees is appended to the fake's record.
#include <ole2.h>
#include <windows.h>

#include <new>
#include <string>

// COM objects are released, never deleted through an interface pointer.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

constexpr wchar_t content_class[] = L"CorvelFakeContent";

// Far from anything the host's heap, stacks or modules use, in every process of this build.
void* const foreign_address = reinterpret_cast<void*>(std::uintptr_t{0x5a5a00000000});

void append(const std::wstring& record, const std::string& line) {
  HANDLE file = CreateFileW(record.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// The browser process's own drop target: it records every drag that reaches it.
class ContentDropTarget final : public IDropTarget {
 public:
  explicit ContentDropTarget(const std::wstring* record) : record_(record) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDropTarget)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // lives in its page
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    append(*record_, R"({"event": "content_process_drag"})");
    if (effect) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    if (effect) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    if (effect) *effect = DROPEFFECT_NONE;
    return S_OK;
  }

 private:
  const std::wstring* record_;
  ULONG references_ = 1;
};

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    RevokeDragDrop(window);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const auto host =
      reinterpret_cast<HWND>(static_cast<std::uintptr_t>(_wcstoui64(argv[1], nullptr, 10)));
  const std::wstring record = argv[2];
  DWORD host_process_id = 0;
  if (GetWindowThreadProcessId(host, &host_process_id) == 0) return 3;
  HANDLE host_process = OpenProcess(SYNCHRONIZE, FALSE, host_process_id);
  if (host_process == nullptr) return 4;
  if (FAILED(OleInitialize(nullptr))) return 5;

  WNDCLASSEXW klass{};
  klass.cbSize = sizeof(klass);
  klass.hInstance = GetModuleHandleW(nullptr);
  klass.lpfnWndProc = procedure;
  klass.lpszClassName = content_class;
  RegisterClassExW(&klass);
  RECT area{};
  GetClientRect(host, &area);
  HWND window = CreateWindowExW(WS_EX_NOPARENTNOTIFY, content_class, L"Fake content",
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, area.right,
                                area.bottom, host, nullptr, klass.hInstance, nullptr);
  if (window == nullptr) return 6;

  void* page = VirtualAlloc(foreign_address, sizeof(ContentDropTarget), MEM_RESERVE | MEM_COMMIT,
                            PAGE_READWRITE);
  if (page == nullptr) return 7;
  auto* target = new (page) ContentDropTarget(&record);
  const HRESULT registered = RegisterDragDrop(window, target);
  append(record,
         "{\"event\": \"content_window\", \"process\": " + std::to_string(GetCurrentProcessId()) +
             ", \"window\": " + std::to_string(reinterpret_cast<std::uintptr_t>(window)) +
             ", \"drop_target\": " + std::to_string(reinterpret_cast<std::uintptr_t>(page)) +
             ", \"registered\": " + (SUCCEEDED(registered) ? "true" : "false") + "}");

  // Until the window or the host's process goes.
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &host_process, FALSE, INFINITE, QS_ALLINPUT);
    if (woke != WAIT_OBJECT_0 + 1) break;
    MSG message;
    bool quit = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) quit = true;
      DispatchMessageW(&message);
    }
    if (quit) break;
  }
  if (IsWindow(window)) DestroyWindow(window);
  CloseHandle(host_process);
  OleUninitialize();
  return 0;
}
