// One panel per user session on Windows: the first start owns a named mutex in the session's namespace
// and a message-only window; a later start finds that window and hands it its command line in a
// WM_COPYDATA message, whose answer is the later start's exit status. The window lives on the thread
// that claims the session, which runs the panel's message loop.

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/session_instance.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

// Marks our command lines among WM_COPYDATA messages.
constexpr ULONG_PTR kCommandLineTag = 0x54524B31;  // "TRK1"
// A first start that has the mutex but no window yet gets this long to make one.
constexpr auto kFindWindowLimit = std::chrono::seconds(5);

std::wstring window_class(std::string_view app_id) {
    return widen(std::string(app_id) + ".instance");
}

// The arguments, each ended by a NUL, in UTF-8.
std::string pack(std::span<const std::string> args) {
    std::string packed;
    for (const auto& arg : args) {
        packed += arg;
        packed += '\0';
    }
    return packed;
}

std::vector<std::string> unpack(const char* data, std::size_t size) {
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            args.emplace_back(data + start, i - start);
            start = i + 1;
        }
    }
    return args;
}

class WindowsSessionInstance final : public SessionInstance {
  public:
    WindowsSessionInstance(Handle mutex, std::wstring class_name)
        : mutex_(std::move(mutex)), class_name_(std::move(class_name)) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = class_name_.c_str();
        RegisterClassExW(&wc);
        window_ = CreateWindowExW(0, class_name_.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, this);
    }
    ~WindowsSessionInstance() override {
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
        UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
    }
    WindowsSessionInstance(const WindowsSessionInstance&) = delete;
    WindowsSessionInstance& operator=(const WindowsSessionInstance&) = delete;

    void on_later_start(std::function<int(const std::vector<std::string>&)> handler) override {
        handler_ = std::move(handler);
    }

  private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<WindowsSessionInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_COPYDATA && self != nullptr) {
            const auto* copied = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            if (copied->dwData != kCommandLineTag) {
                return 0;
            }
            const auto args = unpack(static_cast<const char*>(copied->lpData), copied->cbData);
            return self->handler_ ? self->handler_(args) : 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    Handle mutex_;
    std::wstring class_name_;
    HWND window_ = nullptr;
    std::function<int(const std::vector<std::string>&)> handler_;
};

}  // namespace

InstanceClaim claim_session_instance(std::string_view app_id, std::span<const std::string> args) {
    // "Local\" is the user's session: another user's panel on the same machine is not ours.
    Handle mutex(CreateMutexW(nullptr, FALSE, widen("Local\\" + std::string(app_id)).c_str()));
    if (!mutex) {
        return std::make_unique<LoneInstance>();
    }
    std::wstring class_name = window_class(app_id);
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        return std::make_unique<WindowsSessionInstance>(std::move(mutex), std::move(class_name));
    }
    const auto limit = std::chrono::steady_clock::now() + kFindWindowLimit;
    HWND first = nullptr;
    while ((first = FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), nullptr)) == nullptr &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (first == nullptr) {
        // The panel that holds the mutex has no window (yet, or any more): this start is one of its own.
        return std::make_unique<LoneInstance>();
    }
    std::string packed = pack(args);
    COPYDATASTRUCT copied{kCommandLineTag, static_cast<DWORD>(packed.size()), packed.data()};
    DWORD_PTR status = 0;
    if (SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copied), SMTO_ABORTIFHUNG, 10000,
                            &status) == 0) {
        return 1;
    }
    return static_cast<int>(status);
}

}  // namespace tarvik::platform
