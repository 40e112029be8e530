#pragma once

// COM objects the WebView2 host hands to the runtime, written by hand: mingw-w64 has no WRL
// implementation helpers. Included by the host's one source file (WebView2.h takes seconds to parse).

#include <WebView2.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvik::platform::webview2 {

using Microsoft::WRL::ComPtr;

// Takes over a reference the caller already owns (a new object, an out-parameter). mingw-w64's
// ComPtr::Attach adds a reference of its own, unlike Windows SDK's, and so would leak every object.
template <class Interface>
ComPtr<Interface> adopt(Interface* owned) {
    ComPtr<Interface> held;
    *held.GetAddressOf() = owned;
    return held;
}

// A FARPROC from GetProcAddress as the function it is; through void(*)(), which converts to any.
template <class Function>
Function as_function(FARPROC address) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

// COM interfaces have no virtual destructor: their objects are destroyed by Release, never through a
// pointer to the interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Reference counting and QueryInterface for one interface besides IUnknown.
template <class Interface>
class ComObject : public Interface {
  public:
    explicit ComObject(const IID& iid) : iid_(iid) {}
    virtual ~ComObject() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

  private:
    const IID& iid_;
    std::atomic<ULONG> references_{1};
};

// A completion or event handler whose Invoke runs `body`.
template <class Interface, class... Args>
class Callback final : public ComObject<Interface> {
  public:
    Callback(const IID& iid, std::function<HRESULT(Args...)> body)
        : ComObject<Interface>(iid), body_(std::move(body)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

  private:
    std::function<HRESULT(Args...)> body_;
};

template <class Interface, class... Args>
ComPtr<Interface> callback(const IID& iid, std::type_identity_t<std::function<HRESULT(Args...)>> body) {
    return adopt<Interface>(new Callback<Interface, Args...>(iid, std::move(body)));
}

// A string the caller frees with CoTaskMemFree, as the runtime expects of getters.
LPWSTR co_task_copy(const std::wstring& text);

// Our page's scheme: secure like https, with a host part, so that "app://localhost/" is an origin of its
// own as on Linux (the model server and the page's storage see the same origin on both systems).
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
  public:
    explicit SchemeRegistration(std::wstring scheme)
        : ComObject(IID_ICoreWebView2CustomSchemeRegistration), scheme_(std::move(scheme)) {}
    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override;
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override;
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL secure) override;
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override;
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override;
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override;
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL has) override;

  private:
    std::wstring scheme_;
    BOOL secure_ = TRUE;
    BOOL authority_ = TRUE;
    std::vector<std::wstring> allowed_origins_;
};

// The environment's options: the base interface and the custom-scheme one (the fourth); the runtime
// asks for the others and, finding none, keeps its defaults.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions>,
                                 public ICoreWebView2EnvironmentOptions4 {
  public:
    EnvironmentOptions(std::wstring target_version, std::wstring browser_arguments);
    ~EnvironmentOptions() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ComObject::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ComObject::Release(); }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override;
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
        UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override;

  private:
    std::wstring target_version_;
    std::wstring browser_arguments_;
    std::wstring language_;
    BOOL single_sign_on_ = FALSE;
    std::vector<ICoreWebView2CustomSchemeRegistration*> schemes_;
};

#pragma GCC diagnostic pop

// The options our environment is made with: the runtime version the SDK needs, and our page's scheme
// "app" (secure, with a host part, its own origin allowed for CORS-mode fetches of module scripts).
ComPtr<ICoreWebView2EnvironmentOptions> page_environment_options(std::wstring target_version);

}  // namespace tarvik::platform::webview2
