/*
 * Checks the panel's geometry, the saving of its position and the operations and commands that act
 * on it, all without a display. The first tests call plain functions. The PanelOps tests join an
 * AppState, a RecordingWindow and a temporary data folder in a ShellContext, and reach commands
 * through a Dispatcher. What the window was asked is read from its list of calls, and a failure is
 * scripted by naming the call that should fail. The visible flag and the last move live in
 * AppState, so later steps of a test depend on earlier ones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/base64.hpp"
#include "core/png.hpp"
#include "shell/dispatcher.hpp"
#include "shell/panel.hpp"
#include "shell/startup.hpp"
#include "shell/window_state.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::shell {
namespace {

using namespace std::chrono_literals;

TEST(Placement, RightEdgeFullHeightAndClampedTopEdge) {
    struct Case {
        platform::MonitorInfo monitor;
        std::int32_t saved_top;
        Placement expected;
    };
    // A row gives the monitor's width, height and scale, the saved top edge, then the expected
    // width, height, x and y. The width is 380 times the scale and x is what remains to its left:
    // at scale 1.5 that is 570 and 1920 - 570 = 1350. The top edge is held between 0 and the
    // height less 100, so 981 on a height of 1080 becomes 980. On the 300x80 monitor both
    // differences would be negative and come out as 0.
    const Case cases[] = {
        {{1920, 1080, 1.0}, 0, {380, 1080, 1540, 0}},
        {{1920, 1080, 1.5}, 0, {570, 1080, 1350, 0}},
        {{1920, 1080, 1.0}, -50, {380, 1080, 1540, 0}},
        {{1920, 1080, 1.0}, 980, {380, 1080, 1540, 980}},
        {{1920, 1080, 1.0}, 981, {380, 1080, 1540, 980}},
        {{1920, 1080, 1.0}, 2147483647, {380, 1080, 1540, 980}},
        {{300, 80, 1.0}, 40, {380, 80, 0, 0}},  // narrower than the panel, shorter than the margin
        {{3840, 2160, 1.25}, 500, {475, 2160, 3365, 500}},
        {{2560, 1440, 1.333}, 10, {506, 1440, 2054, 10}},  // truncated toward zero
    };
    for (const auto& c : cases) {
        const auto p = compute_placement(c.monitor, c.saved_top);
        // Tying the fields compares all four at once without needing an equality operator on
        // Placement.
        EXPECT_EQ(std::tie(p.width, p.height, p.x, p.y),
                  std::tie(c.expected.width, c.expected.height, c.expected.x, c.expected.y))
            << c.monitor.width << "x" << c.monitor.height << "@" << c.monitor.scale << " top " << c.saved_top;
    }
}

TEST(MoveRule, SavesTheFirstMoveAndThenOnlyAfterAPauseSinceThePreviousMove) {
    // A fixed point rather than the current time, so the outcome depends on the offsets alone.
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    // The pause is measured from the previous move, whether or not that one was saved. The move at
    // 300 comes 252 ms after the one at 48 and is saved; 499 comes 199 ms later and is not; 699
    // comes exactly 200 ms after the unsaved 499 and is saved.
    struct Step {
        std::chrono::milliseconds at;
        bool saved;
    };
    // A drag (moves 16 ms apart) saves only its first event, even when it lasts longer than 200 ms;
    // a move 200 ms or more after its predecessor is saved.
    const std::vector<Step> steps{{0ms, true},   {16ms, false},  {32ms, false}, {48ms, false},
                                  {300ms, true}, {499ms, false}, {699ms, true}, {715ms, false}};
    AppState state;
    for (const auto& step : steps) {
        // The offset doubles as the y coordinate, which lets the check below tell which move was
        // kept last.
        EXPECT_EQ(record_move(state, 1, static_cast<std::int32_t>(step.at.count()), t0 + step.at), step.saved)
            << "move at " << step.at.count() << " ms";
    }
    // The move at 715 ms was not to be saved, yet it must be remembered, because hiding the panel
    // writes the last move.
    const auto last = state.last_move();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->y, 715);
    EXPECT_EQ(last->at, t0 + 715ms);
}

TEST(WindowStateFile, TopEdgeIsYOnlyWhenBothCoordinatesAreIntegers) {
    struct Case {
        const char* text;
        std::int32_t top;
    };
    // Text that does not qualify gives 0 rather than an error, even when it is cut off or not an
    // object. A y wider than 32 bits keeps its low half: 4294967596 is 2^32 + 300 and gives 300,
    // while 9223372036854775807 has all its low bits set and gives -1. A negative value passes
    // unchanged, since compute_placement does the clamping.
    const Case cases[] = {
        {R"({"x":1540,"y":300})", 300},
        {R"({"y":300,"x":0})", 300},
        {R"({"x":12.5,"y":300})", 0},
        {R"({"x":1,"y":300.0})", 0},
        {R"({"y":300})", 0},
        {R"({"x":"1","y":300})", 0},
        {R"({"x":1,"y":-50})", -50},
        {R"({"x":1,"y":4294967596})", 300},  // low 32 bits
        {R"({"x":1,"y":-4294967296})", 0},
        {R"({"x":1,"y":9223372036854775807})", -1},
        {R"({"x":1,"y":9223372036854775808})", 0},  // beyond signed 64 bits
        {R"({"x":18446744073709551615,"y":5})", 0},
        {"[1,2]", 0},
        {"", 0},
        {"{\"x\":1,\"y\":", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saved_top_edge(c.text), c.top) << c.text;
    }
}

TEST(WindowStateFile, IsWrittenCompactlyXThenYAndCreatesTheFolder) {
    test::TempDir dir;
    const auto data = dir.path() / "deep" / "app.tarvik.local";
    save_window_position(data, -7, 2147483647);
    EXPECT_EQ(test::read_file(data / "window-state.json"), R"({"x":-7,"y":2147483647})");
    // The largest 32-bit value comes back as it was written; a missing file, next, reads as 0.
    EXPECT_EQ(load_saved_top_edge(data), 2147483647);
    EXPECT_EQ(load_saved_top_edge(dir.path() / "missing"), 0);
    // A data folder that cannot be made (a file is in the way) is silently skipped.
    dir.write("blocker", "x");
    save_window_position(dir.path() / "blocker" / "sub", 1, 2);
    // The folder argument may itself carry an error, so a caller can pass on a failed lookup
    // without checking it first. All that is asked of this call and the one before is that they
    // return.
    save_window_position(std::unexpected(std::string("no HOME")), 1, 2);
}

// A window that records what it was asked and fails where told, to check the operations' order and
// their failure rules without a display (the real window is driven by the end-to-end tests).
class RecordingWindow final : public platform::PanelWindow {
  public:
    std::vector<std::string> calls;
    // Compared with the whole recorded name, numbers included: failing a resize takes "size
    // 380x1080", not "size".
    std::string fail;

    // Records the call before deciding whether it fails, so a failed step still shows up as the
    // last entry.
    std::expected<void, std::string> step(std::string name) {
        calls.push_back(name);
        if (name == fail) {
            return std::unexpected(name + " failed");
        }
        return {};
    }
    std::expected<void, std::string> show() override { return step("show"); }
    std::expected<void, std::string> hide() override { return step("hide"); }
    std::expected<void, std::string> focus() override { return step("focus"); }
    // The flag's value is dropped; tests see only that the call was made, and when.
    std::expected<void, std::string> set_always_on_top(bool) override { return step("on_top"); }
    std::expected<void, std::string> set_size(std::int32_t w, std::int32_t h) override {
        // With the numbers in the name, a single list comparison checks both the order and the
        // arguments.
        return step("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    std::expected<void, std::string> set_position(std::int32_t x, std::int32_t y) override {
        return step("move " + std::to_string(x) + "," + std::to_string(y));
    }
    // Does not go through step because it returns a value and has an error text of its own.
    std::expected<platform::MonitorInfo, std::string> primary_monitor() override {
        calls.push_back("monitor");
        if (fail == "monitor") {
            return std::unexpected("no primary monitor");
        }
        return platform::MonitorInfo{1920, 1080, 1.0};
    }
    void choose_file(std::string_view title, std::function<void(platform::FileChoice)> done) override {
        calls.push_back("choose " + std::string(title));
        // Runs the callback before returning, so the answer is already there when the fixture's
        // call() looks for it.
        done(chosen);
    }
    // Leaves no entry in calls, unlike the other operations.
    void read_clipboard_image(std::function<void(platform::ClipboardImage)> done) override {
        done(clipboard);
    }
    // Three outcomes fit in here: a value, success with nothing, and an error. The nullopt default
    // is the second, not a failure. The clipboard field below works the same way.
    platform::FileChoice chosen = std::nullopt;
    platform::ClipboardImage clipboard = std::nullopt;
};

class PanelOps : public ::testing::Test {
  protected:
    // Fills the context's place for autostart; every answer is a fixed success.
    struct NoAutostart final : platform::Autostart {
        std::expected<void, std::string> enable() override { return {}; }
        std::expected<void, std::string> disable() override { return {}; }
        std::expected<bool, std::string> is_enabled() override { return false; }
    } autostart;
    test::TempDir dir;
    AppState state;
    RecordingWindow window;
    // The order of these members matters: the context refers to the state, window and autostart
    // above it, and the dispatcher below uses the context and both pools. Each has to be built
    // before its user and destroyed after it.
    ShellContext context{state, &window, autostart, dir.path(), {}};
    TaskPool workers{1};
    TaskPool blocking{1};
    // The last argument runs a task at once on the calling thread, so no event loop is needed for
    // it.
    Dispatcher dispatcher{command_table(), context, workers, blocking, [](auto task) { task(); }};

    // The command's answer as the page gets it through the dispatcher; nothing when it has not come by
    // the time the call returns.
    std::optional<CommandResult> call(std::string_view name, const core::Json& args = core::Json::object()) {
        std::optional<CommandResult> answer;
        dispatcher.call(name, args, [&answer](CommandResult result) { answer = std::move(result); });
        return answer;
    }
};

TEST_F(PanelOps, FirstToggleAfterANormalStartShowsAndSecondHides) {
    // The flag starts out as hidden, and toggle_panel returns the new state, so true means shown.
    EXPECT_EQ(toggle_panel(context), true);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "focus", "on_top"}));
    EXPECT_EQ(toggle_panel(context), false);
    EXPECT_EQ(toggle_panel(context), true);
}

TEST_F(PanelOps, AFailedStepStopsTheOperationAndLeavesTheFlag) {
    window.fail = "focus";
    auto shown = toggle_panel(context);
    ASSERT_FALSE(shown.has_value());
    EXPECT_EQ(shown.error(), "focus failed");
    EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "focus"}));
    // The window did receive "show", but the flag is set only after focus has succeeded, so
    // another toggle would try to show the panel again.
    EXPECT_FALSE(state.visible());

    window.fail = "on_top";  // ignored
    EXPECT_TRUE(show_panel(context).has_value());
    EXPECT_TRUE(state.visible());

    // A failed hide keeps the flag as well, so the panel still counts as visible.
    window.fail = "hide";
    EXPECT_FALSE(hide_panel(context).has_value());
    EXPECT_TRUE(state.visible());
}

TEST_F(PanelOps, HidingSavesTheLastMoveOfADrag) {
    // The moves are 16 ms apart, so record_move asks for a save on the first one alone. Without
    // the write on hiding, the file would miss the final 1530,240.
    const auto t0 = std::chrono::steady_clock::now();
    record_move(state, 1540, 0, t0);
    record_move(state, 1540, 120, t0 + 16ms);
    record_move(state, 1530, 240, t0 + 32ms);
    ASSERT_TRUE(hide_panel(context).has_value());
    EXPECT_EQ(test::read_file(dir.path() / "window-state.json"), R"({"x":1530,"y":240})");
}

TEST_F(PanelOps, PlacementUsesTheSavedTopEdgeAndStopsWithoutAMonitor) {
    // The saved y of 2000 is clamped to 1080 - 100 = 980. The saved x of 5 plays no part, since x
    // follows from the monitor: 1920 - 380 = 1540.
    dir.write("window-state.json", R"({"x":5,"y":2000})");
    place_panel(context);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"monitor", "size 380x1080", "move 1540,980"}));
    window.calls.clear();
    window.fail = "monitor";
    // Without a monitor there is nothing to compute from, so the window must be neither resized
    // nor moved.
    place_panel(context);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"monitor"}));
}

// The dialog answers after the call has returned, so the page's promise waits for the user.
TEST_F(PanelOps, TheFileDialogAnswersThePathNothingOrItsError) {
    const auto ask = [this] { return call("open_file_dialog", {{"title", "Прикрепить файл к чату"}}); };
    struct Case {
        platform::FileChoice chosen;
        CommandResult expected;
    };
    const Case cases[] = {
        {std::optional<std::string>("/home/u/notes.txt"), core::Json("/home/u/notes.txt")},
        {std::nullopt, core::Json(nullptr)},
        {std::unexpected("the chosen file has no local path"),
         std::unexpected("file dialog: the chosen file has no local path")},
    };
    for (const auto& c : cases) {
        window.chosen = c.chosen;
        // The outer optional tells an answer from no answer yet, so even a null result has to
        // arrive as an answer.
        EXPECT_EQ(ask(), std::optional<CommandResult>(c.expected));
    }
    EXPECT_EQ(window.calls.back(), "choose Прикрепить файл к чату");

    // Without a window the command must still answer, with an error, or the page's promise would
    // wait for ever.
    context.window = nullptr;
    const auto headless = ask();
    ASSERT_TRUE(headless.has_value());
    EXPECT_EQ(*headless,
              CommandResult(std::unexpected("file dialog: there is no panel window to open it over")));
}

TEST_F(PanelOps, TheClipboardsPictureComesBackAsAPngDataUrl) {
    const auto ask = [this] { return call("read_clipboard_image").value(); };
    // Two pixels, an opaque red and a half-transparent blue, so swapped channels or a lost alpha
    // value would change the bytes.
    const core::RgbaPixels two{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
    window.clipboard = two;
    const auto url = ask();
    ASSERT_TRUE(url.has_value()) << url.error();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(url->get<std::string>().starts_with(prefix));
    const auto png = core::base64_decode(url->get<std::string>().substr(prefix.size()));
    ASSERT_TRUE(png.has_value());
    const auto decoded = core::decode_png(*png);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->data, two.data);

    // An empty clipboard is a normal null answer, while an unreadable picture is an error that
    // gains the "clipboard: " prefix.
    window.clipboard = std::nullopt;
    EXPECT_EQ(ask(), CommandResult(core::Json(nullptr)));
    window.clipboard = std::unexpected("the clipboard's picture is not 8-bit RGB");
    EXPECT_EQ(ask(), CommandResult(std::unexpected("clipboard: the clipboard's picture is not 8-bit RGB")));
}

// The shell's side of a desktop: only what a later start and the shortcut's state reach.
class QuitRecordingDesktop final : public platform::Desktop {
  public:
    explicit QuitRecordingDesktop(platform::PanelWindow& window) : window_(window) {}
    // Empty until quit is called, which keeps "never asked to quit" apart from quitting with code
    // 0.
    std::optional<int> quit_with;
    platform::ShortcutState shortcut = platform::ShortcutState::Bound;

    platform::PanelWindow& window() override { return window_; }
    void set_bridge_handler(platform::BridgeHandler) override {}
    void set_move_handler(std::function<void(platform::WindowMoved)>) override {}
    void set_close_handler(std::function<void()>) override {}
    std::expected<void, std::string> create_tray(const platform::TrayConfig&,
                                                 platform::TrayCallbacks) override {
        return {};
    }
    std::expected<void, std::string> register_shortcut(std::string_view, std::function<void()>) override {
        return {};
    }
    platform::ShortcutState shortcut_state() const override { return shortcut; }
    void emit(std::string_view, const core::Json&) override {}
    void post(std::function<void()> task) override { task(); }
    std::expected<int, std::string> run(std::function<std::expected<void, std::string>()>) override {
        return 0;
    }
    void quit(int exit_code) override { quit_with = exit_code; }

  private:
    // Refers to the fixture's RecordingWindow, so calls made through the desktop and through the
    // context land in the same list.
    platform::PanelWindow& window_;
};

TEST_F(PanelOps, ALaterStartShowsTogglesQuitsOrLeavesThePanelAlone) {
    struct Case {
        std::vector<std::string> args;
        bool visible_before;
        std::vector<std::string> calls;
        bool quits;
    };
    // A row gives the arguments, the flag beforehand, the expected window calls and whether the
    // program quits. No argument and an unknown one both show the panel, even if it is already
    // visible, and "--quit" wins over "--toggle", leaving the window untouched.
    const Case cases[] = {
        {{}, false, {"show", "focus", "on_top"}, false},
        {{"--unknown"}, true, {"show", "focus", "on_top"}, false},
        {{"--toggle"}, true, {"hide"}, false},
        {{"--toggle"}, false, {"show", "focus", "on_top"}, false},
        {{"--minimized"}, false, {}, false},
        {{"--toggle", "--quit"}, true, {}, true},
    };
    for (const auto& c : cases) {
        QuitRecordingDesktop desktop(window);
        // The rows share one state and one call list, so both are reset before each row.
        state.set_visible(c.visible_before);
        window.calls.clear();
        EXPECT_EQ(on_later_start(context, desktop, c.args), 0);
        EXPECT_EQ(window.calls, c.calls) << testing::PrintToString(c.args);
        EXPECT_EQ(desktop.quit_with, c.quits ? std::optional(0) : std::nullopt)
            << testing::PrintToString(c.args);
    }
    EXPECT_TRUE(asks_only_to_quit(std::vector<std::string>{"--quit"}));
    EXPECT_FALSE(asks_only_to_quit(std::vector<std::string>{"--toggle", "--minimized"}));
}

TEST_F(PanelOps, ThePageLearnsWhatBecameOfTheShortcut) {
    const auto ask = [this] { return call("shortcut_state").value(); };
    EXPECT_EQ(ask(), CommandResult(core::Json("unavailable")));  // no panel, no shortcut
    QuitRecordingDesktop desktop(window);
    // The context holds a function, not a value, so each request reads the desktop's current state
    // and the loop need not set it again.
    context.shortcut_state = [&desktop] { return desktop.shortcut_state(); };
    const std::pair<platform::ShortcutState, const char*> states[] = {
        {platform::ShortcutState::Bound, "bound"},
        {platform::ShortcutState::Pending, "pending"},
        {platform::ShortcutState::Unavailable, "unavailable"},
    };
    for (const auto& [state_now, text] : states) {
        desktop.shortcut = state_now;
        EXPECT_EQ(ask(), CommandResult(core::Json(text)));
    }
}

}  // namespace
}  // namespace tarvik::shell
