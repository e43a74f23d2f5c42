// COM as the Windows backend uses it: ComPtr owns every interface pointer, `query` asks an object
// for another of its interfaces, `ComObject` gives a class of ours the reference counting and
// interface lookup of a COM object, and `make_handler` turns a function into one of the webview
// runtime's single-method completion and event handlers.
//
// mingw-w64 knows no interface identifiers through __uuidof for the webview runtime's interfaces;
// `InterfaceId` ties each interface this backend names to the SDK's own IID_ constant.
#pragma once

#include <windows.h>
// After <windows.h>, whose types they need.
#include <objbase.h>
#include <oleidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "WebView2.h"

namespace shell::win32 {

using Microsoft::WRL::ComPtr;

template <class Interface>
struct InterfaceId;

#define SHELL_INTERFACE_ID(Interface, iid)  \
  template <>                               \
  struct InterfaceId<Interface> {           \
    static const IID& get() { return iid; } \
  };
#define SHELL_WEBVIEW2_INTERFACE(Interface) SHELL_INTERFACE_ID(Interface, IID_##Interface)

SHELL_INTERFACE_ID(IUnknown, IID_IUnknown)
SHELL_INTERFACE_ID(IDropTarget, IID_IDropTarget)
SHELL_INTERFACE_ID(IDataObject, IID_IDataObject)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2Controller)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2Controller4)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2ProcessFailedEventArgs2)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2Environment)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2EnvironmentOptions)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2EnvironmentOptions2)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2EnvironmentOptions3)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2EnvironmentOptions5)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2EnvironmentOptions6)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2EnvironmentOptions8)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2Settings)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2Settings3)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2Settings4)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2Settings5)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2Settings6)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2Settings9)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2ContentLoadingEventHandler)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2NavigationCompletedEventHandler)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2ProcessFailedEventHandler)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2AcceleratorKeyPressedEventHandler)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler)
SHELL_WEBVIEW2_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)

#undef SHELL_WEBVIEW2_INTERFACE
#undef SHELL_INTERFACE_ID

// The `Wanted` interface of `object`, or null when it has none (an older runtime).
template <class Wanted, class Object>
ComPtr<Wanted> query(const ComPtr<Object>& object) {
  ComPtr<Wanted> found;
  if (object) {
    (void)object->QueryInterface(InterfaceId<Wanted>::get(),
                                 reinterpret_cast<void**>(found.ReleaseAndGetAddressOf()));
  }
  return found;
}

// COM objects are released through their interfaces' Release, never deleted through a pointer to
// an interface, which therefore has no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A COM object of ours implementing `Interfaces` (each derived from IUnknown). Made with
// `make_com<T>(...)`, which hands out the first reference in a ComPtr.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      (void)((IsEqualIID(iid, InterfaceId<Interfaces>::get()) &&
              (*out = static_cast<Interfaces*>(this)) != nullptr) ||
             ...);
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  template <class Head, class...>
  struct FirstOf {
    using type = Head;
  };
  using First = typename FirstOf<Interfaces...>::type;

  std::atomic<ULONG> references_ = 1;
};

template <class Object, class... Arguments>
ComPtr<Object> make_com(Arguments&&... arguments) {
  ComPtr<Object> made;
  made.Attach(new Object(std::forward<Arguments>(arguments)...));
  return made;
}

// A handler object whose Invoke calls `function` with Invoke's arguments.
template <class Handler, class Member = decltype(&Handler::Invoke)>
struct HandlerFor;

template <class Handler, class... Arguments>
struct HandlerFor<Handler, HRESULT (STDMETHODCALLTYPE Handler::*)(Arguments...)> {
  template <class Function>
  class Object final : public ComObject<Handler> {
   public:
    explicit Object(Function function) : function_(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
      return function_(arguments...);
    }

   private:
    Function function_;
  };
};

template <class Handler, class Function>
ComPtr<Handler> make_handler(Function function) {
  using Object = typename HandlerFor<Handler>::template Object<Function>;
  ComPtr<Handler> handler;
  handler.Attach(new Object(std::move(function)));
  return handler;
}

#pragma GCC diagnostic pop

// A copy of `text` for a getter whose caller frees it with CoTaskMemFree, as COM getters promise.
inline HRESULT co_task_copy(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

}  // namespace shell::win32
