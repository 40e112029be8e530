// The COM objects the host hands to the WebView2 runtime, asked the way the runtime asks them: through
// QueryInterface from the base options, strings it frees with CoTaskMemFree, and reference counts that
// end in the object's deletion.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/windows/webview2_com.hpp"

namespace tarvik::platform::webview2 {
namespace {

std::wstring take(LPWSTR text) {
    std::wstring copy = text != nullptr ? text : L"";
    CoTaskMemFree(text);
    return copy;
}

TEST(WebView2Options, OfferTheTargetVersionAndOurSecureAppSchemeWithItsOrigin) {
    const auto options = page_environment_options(L"156.0.4314.35");
    LPWSTR text = nullptr;
    ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&text), S_OK);
    EXPECT_EQ(take(text), L"156.0.4314.35");
    ASSERT_EQ(options->get_AdditionalBrowserArguments(&text), S_OK);
    EXPECT_EQ(take(text), L"");

    // Interfaces the options do not have are refused, so the runtime keeps its defaults for them.
    ComPtr<IUnknown> other;
    EXPECT_EQ(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions2,
                                      reinterpret_cast<void**>(other.GetAddressOf())),
              E_NOINTERFACE);
    ComPtr<ICoreWebView2EnvironmentOptions4> schemes_view;
    ASSERT_EQ(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                      reinterpret_cast<void**>(schemes_view.GetAddressOf())),
              S_OK);
    // Both views are one object: its IUnknown is the same.
    ComPtr<IUnknown> from_base;
    ComPtr<IUnknown> from_schemes;
    options->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(from_base.GetAddressOf()));
    schemes_view->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(from_schemes.GetAddressOf()));
    EXPECT_EQ(from_base.Get(), from_schemes.Get());

    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** list = nullptr;
    ASSERT_EQ(schemes_view->GetCustomSchemeRegistrations(&count, &list), S_OK);
    ASSERT_EQ(count, 1U);
    const auto app = adopt(list[0]);
    CoTaskMemFree(list);
    ASSERT_EQ(app->get_SchemeName(&text), S_OK);
    EXPECT_EQ(take(text), L"app");
    BOOL flag = FALSE;
    app->get_TreatAsSecure(&flag);
    EXPECT_TRUE(flag);
    app->get_HasAuthorityComponent(&flag);
    EXPECT_TRUE(flag);
    LPWSTR* origins = nullptr;
    ASSERT_EQ(app->GetAllowedOrigins(&count, &origins), S_OK);
    ASSERT_EQ(count, 1U);
    EXPECT_EQ(take(origins[0]), L"app://localhost");
    CoTaskMemFree(origins);
}

TEST(WebView2Callback, InvokesItsBodyAndIsDeletedWithItsLastReference) {
    struct Probe {
        int* deleted;
        ~Probe() { ++*deleted; }
    };
    int deleted = 0;
    int invoked = 0;
    HRESULT seen = S_OK;
    {
        auto probe = std::make_shared<Probe>(&deleted);
        auto handler = callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
            IID_ICoreWebView2ExecuteScriptCompletedHandler, [&, probe](HRESULT error, LPCWSTR) {
                ++invoked;
                seen = error;
                return S_OK;
            });
        probe.reset();
        ComPtr<IUnknown> extra;
        ASSERT_EQ(handler->QueryInterface(IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                          reinterpret_cast<void**>(extra.GetAddressOf())),
                  S_OK);
        EXPECT_EQ(handler->Invoke(E_FAIL, L"null"), S_OK);
        extra.Reset();
        EXPECT_EQ(deleted, 0);  // the handler still holds the body and what it captured
    }
    EXPECT_EQ(invoked, 1);
    EXPECT_EQ(seen, E_FAIL);
    EXPECT_EQ(deleted, 1);
}

}  // namespace
}  // namespace tarvik::platform::webview2
