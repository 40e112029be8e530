/*
 * Loads the WebView2 loader DLL from a given folder, finds the two functions needed from it and
 * checks that a browser runtime is installed. The result carries the loaded module, the address
 * that creates an environment and the runtime's version; each failure becomes a sentence for the
 * user.
 */
#include "platform/windows/webview2_runtime.hpp"

#include <cstdio>

#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

using GetVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

// Gives the code and the system's words for it, so the user has something to search for even if
// the words are vague.
std::string hresult_text(HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(result));
    return std::string(code) + " " + system_error_text(static_cast<unsigned long>(result));
}

}  // namespace

std::string runtime_missing_text(std::string_view detail) {
    return "WebView2 runtime not found: install it from " + std::string(kWebView2Download) + " (" +
           std::string(detail) + ")";
}

std::expected<WebView2Runtime, std::string> load_webview2_runtime(const std::filesystem::path& folder) {
    const std::filesystem::path dll = folder / L"WebView2Loader.dll";
    // By full path, so that no other folder's copy is picked up.
    HMODULE loader = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (loader == nullptr) {
        return std::unexpected("WebView2Loader.dll cannot be loaded from the program's folder (" +
                               narrow(folder.wstring()) + "): " + system_error_text(GetLastError()) +
                               "; reinstalling Tarvik puts it back");
    }
    WebView2Runtime runtime{
        .loader = loader,
        .create_environment = GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions"),
        .version = {}};
    // Through void(*)(), which converts to any function type.
    auto get_version = reinterpret_cast<GetVersionFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    // Both addresses are needed, so one missing export rejects the DLL. Its handle is freed here
    // because no caller will receive it.
    if (runtime.create_environment == nullptr || get_version == nullptr) {
        FreeLibrary(loader);
        return std::unexpected("WebView2Loader.dll in " + narrow(folder.wstring()) +
                               " lacks the loader's functions; reinstalling Tarvik puts it back");
    }
    LPWSTR version = nullptr;
    // The null folder asks about the installed runtime. A failed call and a null version both
    // count as not installed.
    const HRESULT asked = get_version(nullptr, &version);
    if (FAILED(asked) || version == nullptr) {
        FreeLibrary(loader);
        return std::unexpected(
            runtime_missing_text(FAILED(asked) ? hresult_text(asked) : "no runtime installed"));
    }
    // Copied before the free below, as the text belongs to this function. The loader stays loaded
    // on success, because create_environment points into it.
    runtime.version = narrow(version);
    CoTaskMemFree(version);
    return runtime;
}

}  // namespace tarvik::platform
