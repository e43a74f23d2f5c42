// The shell's drop target in this process: what a drag of files over a window becomes, and that
// other drags are refused and reported to nobody.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <vector>

#include "file_drops.hpp"
#include "handles.hpp"
#include "text.hpp"

namespace {

using namespace shell;
using namespace shell::win32;

// A drag's data: the files of a CF_HDROP, or no files at all.
class DraggedData final : public ComObject<IDataObject> {
 public:
  explicit DraggedData(std::vector<std::wstring> files) : files_(std::move(files)) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    // An empty list stands for a drag without files, so even a request for CF_HDROP is refused.
    if (files_.empty() || format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
    std::wstring list;
    // Each path ends with a null and one more null ends the list. The single path C:\a.txt has 8
    // characters, which makes 8 + 1 + 1 = 10 wide characters.
    for (const auto& file : files_) list += file + L'\0';
    list += L'\0';
    const SIZE_T bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    // GHND gives movable, zeroed memory: it must be locked to get a pointer, and the header fields
    // not set below stay zero.
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // pFiles is the offset in bytes from the header to the list, so it has to agree with the place
    // the copy below writes to. fWide marks the list as UTF-16.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    // The step through char* makes the offset count bytes; added to a DROPFILES pointer it would
    // count whole headers.
    std::copy(list.begin(), list.end(),
              reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES)));
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    // A null here hands the memory to the receiver, which frees it with ReleaseStgMedium. This
    // object keeps no handle, so each GetData call allocates a new block.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    // The same condition as in GetData, so a target that asks first gets an answer that the later
    // request bears out.
    return !files_.empty() && format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    // COM wants ptd set to null even when the call is not implemented, so that the caller does not
    // read a stray pointer.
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
  std::vector<std::wstring> files_;
};

}  // namespace

namespace {

class FileDropTargetTest : public testing::Test {
 protected:
  void SetUp() override {
    // STATIC is a window class of the system, so the test need not register one.
    window_.reset(CreateWindowExW(0, L"STATIC", L"drop here", WS_OVERLAPPEDWINDOW, 100, 100, 400,
                                  300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(window_);
    // The tests of this fixture call the target's methods directly instead of registering it, so
    // no real drag is needed.
    target_ = make_file_drop_target(
        window_.get(), [this](const DragDropEvent& event) { events_.push_back(event); });
  }

  // A point `x`, `y` pixels into the window's client area, on the screen.
  POINTL at(LONG x, LONG y) const {
    // A drop target gets its points in screen coordinates, while the events are expected in client
    // coordinates: at(10, 20) has to come back as {10, 20} wherever the window stands.
    POINT point{x, y};
    ClientToScreen(window_.get(), &point);
    return {point.x, point.y};
  }

  // Declared before target_, so the fixture lets go of the target before the window is destroyed.
  UniqueWindow window_;
  ComPtr<IDropTarget> target_;
  std::vector<DragDropEvent> events_;
};

TEST_F(FileDropTargetTest, ADragOfFilesBecomesTheShellsEventsAndTheDropIsTakenAsACopy) {
  // The second path has letters outside ASCII, so the comparison also covers their conversion by
  // narrow.
  const std::vector<std::wstring> files = {L"C:\\jobs\\plan.pdf", L"C:\\jobs\\\x00e9t\x00e9.dwg"};
  auto data = make_com<DraggedData>(files);
  // The effect goes in as what the source allows and comes out as what the target chose, so it is
  // set afresh before each call.
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  ASSERT_EQ(target_->DragEnter(data.Get(), 0, at(10, 20), &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target_->DragOver(0, at(30, 40), &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target_->Drop(data.Get(), 0, at(50, 60), &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

  const std::vector<std::string> paths = {narrow(files[0]), narrow(files[1])};
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[0].phase, DragDropPhase::enter);
  EXPECT_EQ(events_[0].paths, paths);
  EXPECT_EQ(events_[0].position, (DragPosition{10, 20}));
  EXPECT_EQ(events_[1].phase, DragDropPhase::over);
  // DragOver is given no data object, and its event carries a position without paths.
  EXPECT_TRUE(events_[1].paths.empty());
  EXPECT_EQ(events_[1].position, (DragPosition{30, 40}));
  EXPECT_EQ(events_[2].phase, DragDropPhase::drop);
  EXPECT_EQ(events_[2].paths, paths);
  EXPECT_EQ(events_[2].position, (DragPosition{50, 60}));
}

TEST_F(FileDropTargetTest, ADragThatLeavesIsReportedAsLeaving) {
  auto data = make_com<DraggedData>(std::vector<std::wstring>{L"C:\\a.txt"});
  DWORD effect = DROPEFFECT_COPY;
  target_->DragEnter(data.Get(), 0, at(1, 1), &effect);
  target_->DragLeave();
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].phase, DragDropPhase::leave);
}

TEST_F(FileDropTargetTest, ADragWithoutFilesIsRefusedAndReportedToNobody) {
  auto data = make_com<DraggedData>(std::vector<std::wstring>{});
  DWORD effect = DROPEFFECT_COPY;
  target_->DragEnter(data.Get(), 0, at(1, 1), &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  target_->DragOver(0, at(2, 2), &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  target_->Drop(data.Get(), 0, at(3, 3), &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  // The target has to remember that it refused the drag on entering; otherwise this call would
  // report a leave with no enter before it.
  target_->DragLeave();
  EXPECT_TRUE(events_.empty());
}

TEST(FileDrops, ReplaceTheDropTargetsOfTheWindowAndItsChildrenAndGiveThemBackAtTheEnd) {
  // RegisterDragDrop needs OLE set up on the thread. The apartment is declared first and so
  // outlasts the windows and targets below.
  ComApartment apartment;
  UniqueWindow parent(CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
  // Windows destroys a child together with its parent, so a plain handle is enough here.
  HWND child = CreateWindowExW(0, L"STATIC", L"webview", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200,
                               parent.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
  // The webview's own target on its window.
  int own_drops = 0;
  auto own = make_file_drop_target(child, [&](const DragDropEvent&) { ++own_drops; });
  ASSERT_EQ(RegisterDragDrop(child, own.Get()), S_OK);

  // OLE keeps the registered target's pointer in this window property, so reading it shows which
  // target a window has without a drag.
  const auto held = [](HWND window) { return GetPropW(window, L"OleDropTargetInterface"); };
  {
    // The inner block bounds the life of drops, so the checks after it see the windows once its
    // destructor has run.
    int shell_drops = 0;
    FileDrops drops(parent.get(), [&](const DragDropEvent&) { ++shell_drops; });
    drops.take();
    EXPECT_NE(held(child), nullptr);
    // The child has a target, but no longer the one registered above.
    EXPECT_NE(held(child), static_cast<HANDLE>(own.Get()));
    EXPECT_NE(held(parent.get()), nullptr);
    // Taken once: a second look changes nothing.
    const HANDLE taken = held(child);
    drops.take();
    EXPECT_EQ(held(child), taken);
  }
  EXPECT_EQ(held(child), nullptr) << "the shell's target outlived its owner";
  EXPECT_EQ(held(parent.get()), nullptr);
}

// The webview's own target counts what reaches it.
class CountingTarget final : public ComObject<IDropTarget> {
 public:
  // This target answers move where the shell's answers copy, so the effect a test gets back tells
  // which of them decided.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    ++enters;
    *effect = DROPEFFECT_MOVE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_MOVE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    ++drops;
    *effect = DROPEFFECT_MOVE;
    return S_OK;
  }
  int enters = 0;
  int drops = 0;
};

TEST(FileDrops, DragsWithoutFilesGoOnToTheWebviewsOwnTargetAndFilesStayTheShells) {
  ComApartment apartment;
  UniqueWindow parent(CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
  HWND child = CreateWindowExW(0, L"STATIC", L"webview", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200,
                               parent.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
  auto own = make_com<CountingTarget>();
  ASSERT_EQ(RegisterDragDrop(child, own.Get()), S_OK);
  std::vector<DragDropEvent> events;
  // Declared after events, which its callback fills, so it is destroyed while that vector still
  // exists.
  FileDrops drops(parent.get(), [&](const DragDropEvent& event) { events.push_back(event); });
  drops.take();
  // Fetched the way OLE would find it, so the calls below take the path of a real drag over the
  // child window.
  auto* taken = static_cast<IDropTarget*>(GetPropW(child, L"OleDropTargetInterface"));
  ASSERT_NE(taken, nullptr);
  ASSERT_NE(taken, static_cast<IDropTarget*>(own.Get()));

  struct Case {
    const char* name;
    std::vector<std::wstring> files;
    int page_drops;  // what the webview's own target took
    std::size_t shell_events;
    DWORD effect;
  };
  // The events are cleared for each case but the counts in own are not: the first case raises
  // drops to 1, and the file case expects it to be 1 still. The three shell events are enter, over
  // and drop.
  const Case cases[] = {
      {"a drag inside the page", {}, 1, 0, DROPEFFECT_MOVE},
      {"files from outside", {L"C:\\jobs\\plan.pdf"}, 1, 3, DROPEFFECT_COPY},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    events.clear();
    auto data = make_com<DraggedData>(test.files);
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    taken->DragEnter(data.Get(), MK_LBUTTON, {5, 5}, &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    taken->DragOver(MK_LBUTTON, {6, 6}, &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    taken->Drop(data.Get(), 0, {7, 7}, &effect);
    EXPECT_EQ(own->drops, test.page_drops);
    EXPECT_EQ(events.size(), test.shell_events);
    EXPECT_EQ(effect, test.effect);
  }
  // One enter over both cases: the drag with files did not reach the webview's own target even on
  // entering.
  EXPECT_EQ(own->enters, 1);
}

}  // namespace
