/*
 * Implements the COM objects that describe the web view's environment: its options and the custom
 * scheme they carry. Getters hand out strings and arrays in CoTaskMemAlloc memory that the
 * receiver frees, and interface pointers with a reference the receiver releases. Setters keep
 * their own string copies or references, so the caller's arguments may go once the call returns.
 * page_environment_options() joins the two objects and leaves the registration owned by the
 * options alone.
 */
#include "platform/windows/webview2_com.hpp"

#include <cstring>

#include "platform/web_page.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform::webview2 {

// The size includes the terminator, so "app" takes four wchar_t. Answers null when the allocation
// fails, which give() turns into E_OUTOFMEMORY.
LPWSTR co_task_copy(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), bytes);
    }
    return copy;
}

namespace {

HRESULT give(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = co_task_copy(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT give(BOOL value, BOOL* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = value;
    return S_OK;
}

}  // namespace

HRESULT SchemeRegistration::get_SchemeName(LPWSTR* name) {
    return give(scheme_, name);
}

HRESULT SchemeRegistration::get_TreatAsSecure(BOOL* secure) {
    return give(secure_, secure);
}

HRESULT SchemeRegistration::put_TreatAsSecure(BOOL secure) {
    secure_ = secure;
    return S_OK;
}

// The outputs are cleared before anything can fail, so an empty list or a failed array allocation
// leaves count 0 and a null pointer.
HRESULT SchemeRegistration::GetAllowedOrigins(UINT32* count, LPWSTR** origins) {
    if (count == nullptr || origins == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    *origins = nullptr;
    if (allowed_origins_.empty()) {
        return S_OK;
    }
    // The array and each string in it are separate allocations, and the receiver frees them one by
    // one.
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(allowed_origins_.size() * sizeof(LPWSTR)));
    if (list == nullptr) {
        return E_OUTOFMEMORY;
    }
    for (std::size_t i = 0; i < allowed_origins_.size(); ++i) {
        list[i] = co_task_copy(allowed_origins_[i]);
    }
    *origins = list;
    *count = static_cast<UINT32>(allowed_origins_.size());
    return S_OK;
}

HRESULT SchemeRegistration::SetAllowedOrigins(UINT32 count, LPCWSTR* origins) {
    // Builds a wstring from each pointer, replacing the former list; a count of 0 empties it.
    allowed_origins_.assign(origins, origins + count);
    return S_OK;
}

HRESULT SchemeRegistration::get_HasAuthorityComponent(BOOL* has) {
    return give(authority_, has);
}

HRESULT SchemeRegistration::put_HasAuthorityComponent(BOOL has) {
    authority_ = has;
    return S_OK;
}

EnvironmentOptions::EnvironmentOptions(std::wstring target_version, std::wstring browser_arguments)
    : ComObject(IID_ICoreWebView2EnvironmentOptions),
      target_version_(std::move(target_version)),
      browser_arguments_(std::move(browser_arguments)) {}

EnvironmentOptions::~EnvironmentOptions() {
    // Gives back the references taken in SetCustomSchemeRegistrations().
    for (auto* scheme : schemes_) {
        scheme->Release();
    }
}

// The object has two interface bases with separate vtables, so the pointer for the fourth
// interface needs its own cast. Everything else, IUnknown and a null out included, goes to
// ComObject, so IUnknown is answered with the same pointer whichever interface is asked.
HRESULT EnvironmentOptions::QueryInterface(REFIID riid, void** out) {
    if (out != nullptr && IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4)) {
        *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        AddRef();
        return S_OK;
    }
    return ComObject::QueryInterface(riid, out);
}

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
    return give(browser_arguments_, value);
}

HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
    // A wstring cannot be assigned from a null pointer, so null is stored as an empty string, as
    // in the other string setters here.
    browser_arguments_ = value != nullptr ? value : L"";
    return S_OK;
}

HRESULT EnvironmentOptions::get_Language(LPWSTR* value) {
    return give(language_, value);
}

HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
    language_ = value != nullptr ? value : L"";
    return S_OK;
}

HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
    return give(target_version_, value);
}

HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
    target_version_ = value != nullptr ? value : L"";
    return S_OK;
}

HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
    return give(single_sign_on_, allow);
}

HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
    single_sign_on_ = allow;
    return S_OK;
}

HRESULT EnvironmentOptions::GetCustomSchemeRegistrations(
    UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) {
    if (count == nullptr || registrations == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    *registrations = nullptr;
    if (schemes_.empty()) {
        return S_OK;
    }
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (list == nullptr) {
        return E_OUTOFMEMORY;
    }
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
        list[i] = schemes_[i];
        // This reference is the receiver's; the one held by schemes_ stays until the list is
        // replaced or the options are destroyed.
        list[i]->AddRef();
    }
    *registrations = list;
    *count = static_cast<UINT32>(schemes_.size());
    return S_OK;
}

HRESULT EnvironmentOptions::SetCustomSchemeRegistrations(
    UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) {
    for (auto* scheme : schemes_) {
        scheme->Release();
    }
    schemes_.assign(registrations, registrations + count);
    // Each stored pointer needs its own reference, as page_environment_options() releases its own
    // right after the call.
    for (auto* scheme : schemes_) {
        scheme->AddRef();
    }
    return S_OK;
}

ComPtr<ICoreWebView2EnvironmentOptions> page_environment_options(std::wstring target_version) {
    auto* options = new EnvironmentOptions(std::move(target_version), L"");
    // A new object starts with one reference, which held takes over without adding another; the
    // raw pointer stays usable while held lives.
    auto held = adopt<ICoreWebView2EnvironmentOptions>(options);
    auto* app_scheme = new SchemeRegistration(widen(kPageOrigin.substr(0, kPageOrigin.find(':'))));
    const std::wstring page_origin = widen(kPageOrigin.substr(0, kPageOrigin.size() - 1));
    LPCWSTR origins[] = {page_origin.c_str()};
    app_scheme->SetAllowedOrigins(1, origins);
    ICoreWebView2CustomSchemeRegistration* schemes[] = {app_scheme};
    options->SetCustomSchemeRegistrations(1, schemes);
    // Gives up the creating reference: the count went from 1 to 2 in the call above and is now
    // back to 1, held by the options, whose destructor then frees the registration if nobody else
    // holds it.
    app_scheme->Release();
    return held;
}

}  // namespace tarvik::platform::webview2
