/*
 * Hosts a WebView2 page in a Win32 panel window and runs the message loop that drives both.
 * create_webview2_desktop() prepares COM, the loader and the window, then start() only requests
 * the environment; the controller and the view arrive later in completion handlers delivered by
 * the loop in run(). From then on the page's files come from the asset lookup, its messages pass
 * through receive() to the bridge handler, and emit() sends scripts back. quit() and fail() both
 * finish in end_loop(), and run() then returns the stored failure or the exit code.
 */
#include "platform/windows/webview2_desktop.hpp"

#include <shlwapi.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/bridge_protocol.hpp"
#include "platform/page_recovery.hpp"
#include "platform/permission_policy.hpp"
#include "platform/web_page.hpp"
#include "platform/windows/global_hotkey.hpp"
#include "platform/windows/panel_window.hpp"
#include "platform/windows/tray_icon.hpp"
#include "platform/windows/webview2_com.hpp"
#include "platform/windows/webview2_runtime.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

using webview2::callback;
using webview2::ComPtr;

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Given to startup_probe_script(), so the probe reports through the same web-message event as the
// bridge calls and lands in receive().
constexpr std::string_view kPost = "window.chrome.webview.postMessage";
// How long a quit waits at most for the page to save on pagehide.
constexpr UINT kQuitLimitMs = 3000;
// Timer ids share one space per window. route() claims this one and kSettledTimer before the tray
// icon or the shortcut sees the message, so another timer on this window needs a different id.
constexpr UINT_PTR kQuitTimer = 1;
// How often a quit asks the page whether its chat writes are over.
constexpr UINT kSettledPollMs = 50;
constexpr UINT_PTR kSettledTimer = 2;
// The page's answer to that question. WebView2 hands back a script's value, not a promise's, so the
// page's promise is turned into a flag the host can read.
constexpr const wchar_t* kPageHide =
    L"window.dispatchEvent(new Event('pagehide'));"
    L"window.__tarvikChatsSettled ? window.__tarvikChatsSettled().then(() => { window.__tarvikChatsDone = "
    L"true; })"
    L" : (window.__tarvikChatsDone = true); 0";
// The strict comparison gives false while the flag is still undefined, so the JSON that comes back
// is plain true or false and can be compared as text.
constexpr const wchar_t* kChatsDone = L"window.__tarvikChatsDone === true";

// A string the runtime handed over; it is ours to free.
class CoString {
  public:
    CoString() = default;
    // A copy would free the same pointer a second time.
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    // CoTaskMemFree accepts null, so a string that was never filled needs no check.
    ~CoString() { CoTaskMemFree(text_); }
    // Hands out the slot without freeing what it holds: use one CoString per call, or the earlier
    // text leaks.
    LPWSTR* put() { return &text_; }
    std::string utf8() const { return text_ != nullptr ? narrow(text_) : std::string(); }

  private:
    LPWSTR text_ = nullptr;
};

// The result takes ten characters and a terminator, which fit in the buffer: E_FAIL gives
// 0x80004005. The cast matches %lX, as HRESULT is a signed long.
std::string hresult_hex(HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(result));
    return code;
}

// Wall-clock time, so the printed number can be compared with one taken in another process; a
// steady clock's could not.
long long unix_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each header becomes one line ending in CRLF: the pairs A, 1 and B, 2 give "A: 1\r\nB: 2\r\n".
// Names and values are joined as they are, so they must hold no line breaks themselves.
std::wstring header_block(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string block;
    for (const auto& [name, value] : headers) {
        block += name + ": " + value + "\r\n";
    }
    return widen(block);
}

// The handlers registered by this class capture a plain this, so the object must stay at one
// address and outlive the time in which they can be called.
class WebView2Desktop final : public Desktop {
  public:
    WebView2Desktop(DesktopConfig config, AssetLookup assets, OpenOutside open_outside,
                    WebView2Runtime runtime, std::unique_ptr<Win32PanelWindow> window)
        : config_(std::move(config)),
          assets_(std::move(assets)),
          open_outside_(std::move(open_outside)),
          runtime_(std::move(runtime)),
          window_(std::move(window)) {
        window_->set_message_hook(
            [this](UINT message, WPARAM wparam, LPARAM lparam) { return route(message, wparam, lparam); });
        // The window can change size before the controller exists. Skipping that resize loses
        // nothing, because configure_view() reads the client area afresh.
        window_->set_resize_handler([this](RECT client) {
            if (controller_) {
                controller_->put_Bounds(client);
            }
        });
    }

    ~WebView2Desktop() override {
        // The icon and the shortcut need the window; the view goes before both.
        tray_.reset();
        hotkey_.reset();
        // Null when start-up ended before on_controller() stored it; then there is no view to
        // close.
        if (controller_) {
            controller_->Close();
        }
    }

    std::expected<void, std::string> start();

    PanelWindow& window() override { return *window_; }
    void set_bridge_handler(BridgeHandler handler) override { bridge_ = std::move(handler); }
    void set_move_handler(std::function<void(WindowMoved)> handler) override {
        window_->set_move_handler(std::move(handler));
    }
    void set_close_handler(std::function<void()> handler) override {
        window_->set_close_handler(std::move(handler));
    }

    // The icon shares the panel's window: its messages arrive in route(), which offers them to
    // tray_. On failure tray_ keeps its earlier value.
    std::expected<void, std::string> create_tray(const TrayConfig& config, TrayCallbacks callbacks) override {
        auto tray = TrayIcon::create(window_->handle(), config, std::move(callbacks));
        if (!tray) {
            return std::unexpected("tray icon: " + tray.error());
        }
        tray_ = std::move(*tray);
        return {};
    }

    // Works like create_tray(), with presses arriving through route(), but passes the error on
    // without a prefix.
    std::expected<void, std::string> register_shortcut(std::string_view accelerator,
                                                       std::function<void()> on_press) override {
        auto hotkey = GlobalHotkey::register_for(window_->handle(), accelerator, std::move(on_press));
        if (!hotkey) {
            return std::unexpected(hotkey.error());
        }
        hotkey_ = std::move(*hotkey);
        return {};
    }
    // RegisterHotKey either holds the keys or fails start-up.
    ShortcutState shortcut_state() const override { return ShortcutState::Bound; }

    // The script is built at once, so payload need not outlive the call. Sending waits for a task
    // posted to the window, and mutable lets that task move the text out instead of copying it.
    void emit(std::string_view name, const core::Json& payload) override {
        window_->post(
            [this, script = emit_script(name, payload)]() mutable { page_scripts_.send(std::move(script)); });
    }

    void post(std::function<void()> task) override { window_->post(std::move(task)); }
    std::expected<int, std::string> run(std::function<std::expected<void, std::string>()> set_up) override;
    void quit(int exit_code) override;

  private:
    HRESULT on_environment(HRESULT error, ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT error, ICoreWebView2Controller* controller);
    void configure_view();
    void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
    void receive(ICoreWebView2WebMessageReceivedEventArgs* args);
    void decide_permission(ICoreWebView2PermissionRequestedEventArgs* args);
    void recover(ICoreWebView2ProcessFailedEventArgs* args);
    void start_drag();
    void run_page_script(const std::string& script);
    std::optional<LRESULT> route(UINT message, WPARAM wparam, LPARAM lparam);
    // A start-up failure after the loop began: the loop ends and run() returns it.
    void fail(std::string text);
    void end_loop();
    // Ends the loop once the page says its chat writes are committed.
    void end_when_chats_settled();

    DesktopConfig config_;
    AssetLookup assets_;
    OpenOutside open_outside_;
    WebView2Runtime runtime_;
    // Members are destroyed in reverse order, so the window, declared before the icon, the
    // shortcut and the COM pointers, outlives them all.
    std::unique_ptr<Win32PanelWindow> window_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<GlobalHotkey> hotkey_;
    // Kept after start-up because serve() creates each response from it.
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    // Null until on_controller() runs, which is why run_page_script() and quit() test it.
    ComPtr<ICoreWebView2> view_;
    BridgeHandler bridge_;
    // Runs its scripts through run_page_script(). NavigationCompleted tells it that the page is
    // there, and quit() asks it whether that has happened.
    PageScriptQueue page_scripts_{[this](const std::string& script) { run_page_script(script); }};
    // The first failure reported to fail(). When set, run() returns it in place of exit_code_.
    std::optional<std::string> failure_;
    int exit_code_ = 0;
    // Set by the first quit(); a repeated call changes the exit code but does not send pagehide or
    // start the time limit again.
    bool quitting_ = false;
    // Keeps the quit message to one, and stops a late script answer from arming the poll timer
    // again.
    bool loop_ended_ = false;
    // Turns true with the first traced call to the bridge, so one timing line is printed per run;
    // without trace_startup it stays false.
    bool answered_once_ = false;
    PageCrashes crashes_;
};

// Success means only that the request was accepted. Errors known at once are returned here; later
// ones go through fail() and come out of run().
std::expected<void, std::string> WebView2Desktop::start() {
    // Our page's scheme is registered with the environment: it cannot be added later.
    const auto options = webview2::page_environment_options(TARVIK_WEBVIEW2_TARGET_VERSION);
    // The loader is bound at run time, so its entry point is a bare address until it gets its
    // signature here.
    auto create = webview2::as_function<CreateEnvironmentFn>(runtime_.create_environment);
    // The null browser folder selects the installed runtime. The widened path is a temporary that
    // lives until this whole call has returned.
    const HRESULT started = create(
        nullptr, widen(config_.web_data_dir).c_str(), options.Get(),
        callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                 ICoreWebView2Environment*>(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                            [this](HRESULT error, ICoreWebView2Environment* environment) {
                                                return on_environment(error, environment);
                                            })
            .Get());
    // Without a runtime the loader fails here at once, not in the completion handler.
    if (started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        return std::unexpected(runtime_missing_text(hresult_hex(started)));
    }
    if (FAILED(started)) {
        return std::unexpected("WebView2 cannot start (" + hresult_hex(started) + ")");
    }
    return {};
}

// Second step of start-up: stores the environment and asks for the controller. It returns S_OK
// even on an error, because that value goes to WebView2, while fail() carries the error to run().
HRESULT WebView2Desktop::on_environment(HRESULT error, ICoreWebView2Environment* environment) {
    if (FAILED(error) || environment == nullptr) {
        fail(runtime_missing_text("the environment failed with " + hresult_hex(error)));
        return S_OK;
    }
    environment_ = environment;
    const HRESULT asked = environment_->CreateCoreWebView2Controller(
        window_->handle(),
        callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                 ICoreWebView2Controller*>(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                           [this](HRESULT failed, ICoreWebView2Controller* controller) {
                                               return on_controller(failed, controller);
                                           })
            .Get());
    // This is a refusal of the request itself; an error during creation reaches on_controller()
    // instead. Both end in fail().
    if (FAILED(asked)) {
        fail("WebView2 cannot make the view (" + hresult_hex(asked) + ")");
    }
    return S_OK;
}

// Last step of start-up, after which the view exists and the page begins to load.
HRESULT WebView2Desktop::on_controller(HRESULT error, ICoreWebView2Controller* controller) {
    if (FAILED(error) || controller == nullptr) {
        fail("WebView2 cannot make the view (" + hresult_hex(error) + ")");
        return S_OK;
    }
    controller_ = controller;
    controller_->get_CoreWebView2(view_.GetAddressOf());
    // Must come before Navigate: the resource filter and its handler have to be in place when the
    // start page itself is requested, or serve() would not supply it.
    configure_view();
    view_->Navigate(widen(config_.start_url).c_str());
    return S_OK;
}

// Needs controller_ and view_ set. The handlers are registered once and stay for the life of the
// view, so a reload in recover() does not repeat any of this.
void WebView2Desktop::configure_view() {
    RECT client{};
    GetClientRect(window_->handle(), &client);
    controller_->put_Bounds(client);
    // See-through where the page paints nothing, like the window under it.
    ComPtr<ICoreWebView2Controller2> controller2;
    // The background colour belongs to a later interface. A runtime without it keeps its default
    // background and start-up goes on.
    if (SUCCEEDED(controller_->QueryInterface(IID_ICoreWebView2Controller2,
                                              reinterpret_cast<void**>(controller2.GetAddressOf())))) {
        // The first number is alpha, so zero there makes the colour fully transparent.
        controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
    ComPtr<ICoreWebView2Settings> settings;
    view_->get_Settings(settings.GetAddressOf());
    settings->put_AreDevToolsEnabled(config_.automation ? TRUE : FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    // receive() depends on this setting: without it the page's postMessage calls do not reach the
    // host.
    settings->put_IsWebMessageEnabled(TRUE);

    // Scripts added this way run in each new document before the page's own scripts, so the hub is
    // also there after a reload.
    view_->AddScriptToExecuteOnDocumentCreated(widen(kEventHubScript).c_str(), nullptr);
    if (config_.trace_startup) {
        // A document-created script runs before the HTML is parsed, so the probe waits for
        // DOMContentLoaded.
        const std::string probe =
            "window.addEventListener('DOMContentLoaded', () => { " + startup_probe_script(kPost) + " });";
        view_->AddScriptToExecuteOnDocumentCreated(widen(probe).c_str(), nullptr);
    }

    // One token serves all the registrations and is overwritten each time, since no handler is
    // removed later.
    EventRegistrationToken token{};
    // WebResourceRequested fires only for addresses that match a filter; the star takes in every
    // path that follows the origin.
    const std::wstring page_files = widen(kPageOrigin) + L"*";
    view_->AddWebResourceRequestedFilter(page_files.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view_->add_WebResourceRequested(
        callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                 ICoreWebView2WebResourceRequestedEventArgs*>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                serve(args);
                return S_OK;
            })
            .Get(),
        &token);
    // This also sees the host's own Navigate calls, so start_url and kRecoveredPageUrl must pass
    // is_page_address() too, or they would be cancelled.
    view_->add_NavigationStarting(callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                           ICoreWebView2NavigationStartingEventArgs*>(
                                      IID_ICoreWebView2NavigationStartingEventHandler,
                                      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                          // The panel shows its own page only.
                                          CoString uri;
                                          args->get_Uri(uri.put());
                                          if (!is_page_address(uri.utf8())) {
                                              args->put_Cancel(TRUE);
                                          }
                                          return S_OK;
                                      })
                                      .Get(),
                                  &token);
    view_->add_NewWindowRequested(callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                           ICoreWebView2NewWindowRequestedEventArgs*>(
                                      IID_ICoreWebView2NewWindowRequestedEventHandler,
                                      [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                          // target="_blank": ordinary addresses go to the desktop's handler;
                                          // nothing opens inside.
                                          args->put_Handled(TRUE);
                                          CoString uri;
                                          args->get_Uri(uri.put());
                                          // An address that opens_outside() turns down, or an
                                          // empty handler, ends the request without anything
                                          // opening.
                                          if (const std::string address = uri.utf8();
                                              opens_outside(address) && open_outside_) {
                                              open_outside_(address);
                                          }
                                          return S_OK;
                                      })
                                      .Get(),
                                  &token);
    view_->add_WebMessageReceived(callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                           ICoreWebView2WebMessageReceivedEventArgs*>(
                                      IID_ICoreWebView2WebMessageReceivedEventHandler,
                                      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                          receive(args);
                                          return S_OK;
                                      })
                                      .Get(),
                                  &token);
    view_->add_NavigationCompleted(callback<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                            ICoreWebView2NavigationCompletedEventArgs*>(
                                       IID_ICoreWebView2NavigationCompletedEventHandler,
                                       [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                                           page_scripts_.page_loaded();
                                           return S_OK;
                                       })
                                       .Get(),
                                   &token);
    view_->add_ProcessFailed(callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                      ICoreWebView2ProcessFailedEventArgs*>(
                                 IID_ICoreWebView2ProcessFailedEventHandler,
                                 [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                     recover(args);
                                     return S_OK;
                                 })
                                 .Get(),
                             &token);
    view_->add_PermissionRequested(
        callback<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                 ICoreWebView2PermissionRequestedEventArgs*>(
            IID_ICoreWebView2PermissionRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                decide_permission(args);
                return S_OK;
            })
            .Get(),
        &token);
}

// Answers a page request from the asset lookup before the handler returns; no deferral is taken,
// so the lookup holds up the message loop while it runs.
void WebView2Desktop::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    args->get_Request(request.GetAddressOf());
    CoString uri;
    request->get_Uri(uri.put());
    // Stays empty both when page_asset_path() finds no path in the address and when the lookup has
    // no such file. Either way the page gets a 404, and the set response keeps the request off the
    // network.
    std::optional<Asset> asset;
    if (auto path = page_asset_path(uri.utf8())) {
        asset = assets_(*path);
    }
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (!asset) {
        environment_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.GetAddressOf());
    } else {
        // SHCreateMemStream copies the bytes, so WebView2 can still read the body after asset has
        // gone out of scope.
        const auto body = webview2::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->body.data()),
                                                            static_cast<UINT>(asset->body.size())));
        environment_->CreateWebResourceResponse(
            body.Get(), 200, L"OK",
            header_block(asset_headers(*asset, config_.content_security_policy())).c_str(),
            response.GetAddressOf());
    }
    args->put_Response(response.Get());
}

// Each way out of this method uses the reply or hands it to bridge_, so a page call that carries
// an id is not left waiting by the checks here. The order is origin, then form, then host
// commands, then the backend.
void WebView2Desktop::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoString source;
    args->get_Source(source.put());
    CoString text;
    args->get_WebMessageAsJson(text.put());
    const auto message = core::parse_json_strict(text.utf8());
    // Calls without a number (the start-up probe) get no answer: the page could not match it.
    const core::Json id =
        message && message->is_object() && message->contains("id") ? (*message)["id"] : nullptr;
    // The backend may reply after this handler has returned, so the reply owns its own reference
    // to the view and a copy of the id, and does not touch this.
    auto view = view_;
    // Makes the reply for this message. The trace choice is fixed when the reply is made, not when
    // it is called.
    auto answer_with = [view, id](bool trace) -> Reply {
        return [view, id, trace](std::expected<core::Json, std::string> result) {
            if (trace) {
                // Output to a pipe is buffered in blocks, so without the flush a waiting benchmark
                // would see this line late.
                std::printf("[tarvik] first command answered at %lld\n", unix_ms());
                std::fflush(stdout);
            }
            if (!id.is_null() && view) {
                view->PostWebMessageAsJson(widen(core::dump_compact(bridge_answer(id, result))).c_str());
            }
        };
    };
    Reply answer = answer_with(false);
    // Only our own top-level document may call the backend: frames are forbidden by the page's policy
    // and report through another event, and navigation elsewhere is refused.
    if (!is_page_address(source.utf8())) {
        answer(std::unexpected(std::string(kForeignCaller)));
        return;
    }
    // Broken JSON and a badly formed call end in the same check. Broken JSON yields no id, so the
    // reply then sends nothing.
    auto call = message ? parse_bridge_call(*message) : std::unexpected(message.error());
    if (!call) {
        answer(std::unexpected(call.error()));
        return;
    }
    // Handled before the test of bridge_, so the window's own commands work even while the backend
    // has no handler.
    if (const HostCommand own = host_command(call->command); own != HostCommand::None) {
        if (own == HostCommand::StartDrag) {
            start_drag();
        }
        // start_drag() only posts a task, so the page gets its null result without waiting for the
        // drag to end.
        answer(core::Json(nullptr));
        return;
    }
    // Empty until set_bridge_handler() has been called, and the page may load sooner than that.
    if (!bridge_) {
        answer(std::unexpected(std::string(kBackendNotReady)));
        return;
    }
    // Benchmarks time the first command the backend answers.
    bridge_(call->command, call->args,
            answer_with(config_.trace_startup && !std::exchange(answered_once_, true)));
}

// The page's renderer died: load the page again, as on Linux. A page that keeps dying, or a runtime whose
// browser process has gone with the whole view, leaves a native text in the window instead.
void WebView2Desktop::recover(ICoreWebView2ProcessFailedEventArgs* args) {
    // Stays zero-initialised unless the call below fills it in.
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    args->get_ProcessFailedKind(&kind);
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        return;  // an unresponsive renderer may still recover; a frame's renderer is not the page's
    }
    // A browser exit skips crashed() and goes straight to the native text, as no view is left to
    // navigate. The tick count does not move when the user sets the clock, so the time between
    // crashes stays true.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        crashes_.crashed(static_cast<std::int64_t>(GetTickCount64())) == PageCrashes::Next::Reload) {
        // The view survives the loss of its renderer, and navigating gives it a new one; its
        // handlers and start scripts still apply.
        view_->Navigate(widen(kRecoveredPageUrl).c_str());
        return;
    }
    // The view would otherwise cover the text created below.
    controller_->put_IsVisible(FALSE);
    RECT client{};
    GetClientRect(window_->handle(), &client);
    // The text fills the middle third of the window: a client height of 600 puts it at 200 with a
    // height of 200. As a child window it is destroyed with the panel, so no handle is kept.
    CreateWindowExW(0, L"STATIC", widen(kPageKeepsCrashingText).c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, 0,
                    client.bottom / 3, client.right, client.bottom / 3, window_->handle(), nullptr,
                    GetModuleHandleW(nullptr), nullptr);
}

// The microphone and persistent storage alone, for our own page alone, as on Linux.
void WebView2Desktop::decide_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
    CoString uri;
    args->get_Uri(uri.put());
    const std::string page = uri.utf8();
    COREWEBVIEW2_PERMISSION_KIND kind{};
    args->get_PermissionKind(&kind);
    // A kind not matched below leaves asked.kind at its default, and grants_permission() decides
    // on that.
    PermissionRequest asked{.page_uri = page};
    // WebView2 asks for microphone and camera separately, so exactly one of audio and video is
    // true here.
    if (kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE || kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA) {
        asked.kind = PermissionKind::UserMedia;
        asked.audio = kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE;
        asked.video = kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA;
    } else if (kind == COREWEBVIEW2_PERMISSION_KIND_PERSISTENT_STORAGE) {
        asked.kind = PermissionKind::PersistentStorage;
    }
    // A state is set in each case, so WebView2 does not fall back on a prompt of its own.
    args->put_State(grants_permission(asked, kPageOrigin) ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                          : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

void WebView2Desktop::start_drag() {
    // The press the page reports is held by the view's own window; the move loop starts once the
    // message handler has returned, as if the press had been on a title bar.
    window_->post([window = window_->handle()] {
        // While the view's window holds the capture, the mouse moves go there and the panel could
        // not follow them.
        ReleaseCapture();
        // Default handling of a caption press enters the system's move loop, so this call returns
        // only once the drag is over.
        SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    });
}

// A script that arrives before the view exists is dropped here. The null handler means that its
// result is not looked at.
void WebView2Desktop::run_page_script(const std::string& script) {
    if (view_) {
        view_->ExecuteScript(widen(script).c_str(), nullptr);
    }
}

// Offers a window message to the quit timers, then the tray icon, then the shortcut; the first to
// return a value ends the search, and nullopt means that none claimed it.
std::optional<LRESULT> WebView2Desktop::route(UINT message, WPARAM wparam, LPARAM lparam) {
    // The page used up its time to save, so the loop ends without its answer.
    if (message == WM_TIMER && wparam == kQuitTimer) {
        end_loop();
        return 0;
    }
    if (message == WM_TIMER && wparam == kSettledTimer) {
        // A Win32 timer repeats until killed. Killing it makes each poll a single shot, and the
        // next is armed only after the page has answered, so questions do not pile up.
        KillTimer(window_->handle(), kSettledTimer);
        end_when_chats_settled();
        return 0;
    }
    if (tray_) {
        if (auto handled = tray_->handle(message, wparam, lparam)) {
            return handled;
        }
    }
    if (hotkey_) {
        return hotkey_->handle(message, wparam, lparam);
    }
    return std::nullopt;
}

// Shows the window, runs set_up(), then pumps messages until end_loop() posts the quit. WebView2
// delivers its completion handlers through this loop, so nothing may block it for long.
std::expected<int, std::string> WebView2Desktop::run(
    std::function<std::expected<void, std::string>()> set_up) {
    (void)window_->show();
    // A failed set_up() returns before the loop is entered, so no quit message is needed.
    if (auto done = set_up(); !done) {
        return std::unexpected(done.error());
    }
    MSG message{};
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; the comparison ends the loop on both,
    // where a plain truth test would carry on after -1.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // fail() and quit() end the loop with the same message, so only this field tells them apart.
    if (failure_) {
        return std::unexpected(*failure_);
    }
    return exit_code_;
}

void WebView2Desktop::quit(int exit_code) {
    // Stored before the repeat check, so the code of the latest call is the one returned.
    exit_code_ = exit_code;
    if (std::exchange(quitting_, true)) {
        return;
    }
    // Without a loaded page nothing can answer pagehide, and waiting would only use up the time
    // limit.
    if (!view_ || !page_scripts_.loaded()) {
        end_loop();
        return;
    }
    // The page saves its chats on pagehide; the window goes at once, the loop once the page's chat
    // writes are committed (or after a limit, should the page hang).
    (void)window_->hide();
    // Started before the script, so a page that hangs and never completes it is still cut off by
    // route().
    SetTimer(window_->handle(), kQuitTimer, kQuitLimitMs, nullptr);
    // The script's completion means only that pagehide was dispatched. Whether the writes are over
    // is asked separately, first here and then by the timer.
    view_->ExecuteScript(kPageHide, callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
                                        IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                        [this](HRESULT, LPCWSTR) {
                                            end_when_chats_settled();
                                            return S_OK;
                                        })
                                        .Get());
}

// One round of the poll: ask, then either end the loop or arm kSettledTimer, which leads back here
// through route(). With a 50 ms pause and a 3000 ms limit there are about 60 rounds at most, fewer
// as each also waits for its answer.
void WebView2Desktop::end_when_chats_settled() {
    view_->ExecuteScript(
        kChatsDone, callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
                        IID_ICoreWebView2ExecuteScriptCompletedHandler,
                        [this](HRESULT result, LPCWSTR json) {
                            // A page that cannot answer is not waited for.
                            if (FAILED(result) || (json != nullptr && std::wstring_view(json) == L"true")) {
                                end_loop();
                            } else if (!loop_ended_) {
                                // An answer can arrive after the limit has ended the loop, and
                                // must not start a timer that end_loop() has already stopped.
                                SetTimer(window_->handle(), kSettledTimer, kSettledPollMs, nullptr);
                            }
                            return S_OK;
                        })
                        .Get());
}

// Keeps the first text, since a later failure is likely to be a consequence of it.
void WebView2Desktop::fail(std::string text) {
    if (!failure_) {
        failure_ = std::move(text);
    }
    end_loop();
}

// May be called from several paths in one shutdown; only the first call acts. The 0 in the quit
// message is not read, because run() returns exit_code_ or failure_.
void WebView2Desktop::end_loop() {
    if (!std::exchange(loop_ended_, true)) {
        // Killing a timer that is not running merely returns false, so both are stopped whichever
        // path led here.
        KillTimer(window_->handle(), kQuitTimer);
        KillTimer(window_->handle(), kSettledTimer);
        PostQuitMessage(0);
    }
}

}  // namespace

// Each step needs the one before it, and each failure returns a text for the caller. The desktop
// comes back before its view exists; that needs run().
std::expected<std::unique_ptr<Desktop>, std::string> create_webview2_desktop(
    const DesktopConfig& config, AssetLookup assets, OpenOutside open_outside,
    const std::filesystem::path& loader_folder) {
    // The view's callbacks run on this thread's message loop, which must be a single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
        return std::unexpected("COM: " + hresult_hex(com));
    }
    // Loaded before the window is made, so a missing runtime is reported without a panel appearing
    // first.
    auto runtime = load_webview2_runtime(loader_folder);
    if (!runtime) {
        return std::unexpected(runtime.error());
    }
    auto window = Win32PanelWindow::create(config);
    if (!window) {
        return std::unexpected(window.error());
    }
    auto desktop = std::make_unique<WebView2Desktop>(config, std::move(assets), std::move(open_outside),
                                                     std::move(*runtime), std::move(*window));
    // On failure the desktop is destroyed on return and takes its window with it.
    if (auto started = desktop->start(); !started) {
        return std::unexpected(started.error());
    }
    return desktop;
}

}  // namespace tarvik::platform
