// Screenshots of a private X server whose root window shows a pattern the test painted: what the PNG
// decodes to must be that pattern, pixel for pixel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None, True and False as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "core/base64.hpp"
#include "core/png.hpp"
#include "shell/screen_capture.hpp"
#include "support/model_server_double/background_process.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The colour the pattern gives a screen point: every channel varies, so an offset or a swapped channel shows.
std::array<std::uint8_t, 3> pattern(unsigned x, unsigned y) {
    // Red and green repeat every 256 points; blue mixes in higher bits to tell the repeats apart.
    // Point (261, 32) gives 5, 32 and 1 ^ 2 ^ 261, cut to 6, while (5, 32) gives 5, 32 and 7.
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
            static_cast<std::uint8_t>((x >> 8) ^ (y >> 4) ^ x)};
}

struct DisplayCloser {
    void operator()(Display* d) const noexcept { XCloseDisplay(d); }
};

// Xvfb on a free display, with the pattern set as the root window's background.
class PaintedScreen {
  public:
    PaintedScreen(unsigned width, unsigned height) : width_(width), height_(height) {
        // Test programs run side by side and may pick the same free display; only the server whose
        // lock file names it is ours, and a server that lost the race ends at once.
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // Tries displays 170 to 399. The increment also runs after a success, so number_ then
        // stands one past the display in use and name_ is the one to rely on.
        for (; !display_ && number_ < 400; ++number_) {
            const std::string lock = "/tmp/.X" + std::to_string(number_) + "-lock";
            // Either the socket or the lock file marks the number as taken; no server is started
            // for it.
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number_)) || fs::exists(lock)) {
                continue;
            }
            name_ = ":" + std::to_string(number_);
            server_ = std::make_unique<test::BackgroundProcess>(
                std::vector<std::string>{"/usr/bin/Xvfb", name_, "-screen", "0", screen, "-nolisten", "tcp"},
                std::vector<std::pair<std::string, std::string>>{}, (logs_.path() / "xvfb.log").string());
            // At most 200 rounds of 50 ms, about ten seconds, cut short when the server ends
            // because another one took the display.
            for (int i = 0; i < 200 && !display_ && !server_->exited(); ++i) {
                // Connecting before the lock names our process could reach another test's server
                // and paint over its screen.
                if (owns_lock(lock)) {
                    display_.reset(XOpenDisplay(name_.c_str()));
                }
                if (!display_) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
        }
        if (!display_) {
            throw std::runtime_error("Xvfb did not start on a free display");
        }
        paint();
    }

    const std::string& name() const { return name_; }
    Display* display() const { return display_.get(); }

    platform::EnvLookup env() const {
        // The name is copied into the lookup. Every other variable reads as unset, so the session
        // the tests run in cannot influence the capture.
        return [name = name_](std::string_view key) -> std::optional<std::string> {
            return key == "DISPLAY" ? std::optional(name) : std::nullopt;
        };
    }

  private:
    bool owns_lock(const std::string& lock) const {
        // The lock file holds the process id as padded text, and >> skips the padding. A file that
        // is missing or still empty fails the read and counts as not ours, so the caller's loop
        // tries again.
        std::ifstream in(lock);
        long pid = 0;
        return static_cast<bool>(in >> pid) && pid == server_->pid();
    }

    void paint() {
        Display* d = display_.get();
        const int screen = DefaultScreen(d);
        const Window root = RootWindow(d, screen);
        const Pixmap pixmap = XCreatePixmap(d, root, width_, height_, 24);
        XImage* image =
            XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0, nullptr, width_, height_, 32, 0);
        // The image was created without data because bytes_per_line, padding included, is known
        // only afterwards. The buffer has to come from malloc, since XDestroyImage frees it
        // together with the image.
        image->data =
            static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height_));
        for (unsigned y = 0; y < height_; ++y) {
            for (unsigned x = 0; x < width_; ++x) {
                const auto [r, g, b] = pattern(x, y);
                // Packs the channels as 0xRRGGBB, so pattern(261, 32) becomes 0x052006.
                XPutPixel(image, static_cast<int>(x), static_cast<int>(y),
                          (static_cast<unsigned long>(r) << 16) | (static_cast<unsigned long>(g) << 8) | b);
            }
        }
        const GC gc = XCreateGC(d, pixmap, 0, nullptr);
        XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, width_, height_);
        XFreeGC(d, gc);
        XDestroyImage(image);
        // As the background, the pattern is drawn by the server itself when the window is cleared,
        // and the pixmap may be freed right after.
        XSetWindowBackgroundPixmap(d, root, pixmap);
        XClearWindow(d, root);
        XFreePixmap(d, pixmap);
        // Waits until the server has handled everything, because the capture uses a connection of
        // its own and could otherwise see an unpainted screen.
        XSync(d, False);
    }

    unsigned width_;
    unsigned height_;
    int number_ = 170;
    std::string name_;
    // Members are destroyed in reverse order: the connection closes first, then the server's
    // handle goes, and the folder with its log last.
    test::TempDir logs_;
    std::unique_ptr<test::BackgroundProcess> server_;
    std::unique_ptr<Display, DisplayCloser> display_;
};

platform::EnvLookup with_tmpdir(platform::EnvLookup env, fs::path tmp) {
    // Answers TMPDIR itself and passes other keys on. Both captures are owned by the lookup, so it
    // can outlive the arguments.
    return [env = std::move(env), tmp = std::move(tmp)](std::string_view key) -> std::optional<std::string> {
        return key == "TMPDIR" ? std::optional(tmp.string()) : env(key);
    };
}

// Compares a picture with the part of the pattern that starts at left, top: for a monitor at x
// 1000, pixel (0, 0) must equal pattern(1000, 0). It stops at the first difference, so one shift
// does not report millions of pixels.
void expect_pattern(const core::RgbaPixels& picture, int left, int top) {
    bool same = true;
    for (unsigned y = 0; y < picture.height && same; ++y) {
        for (unsigned x = 0; x < picture.width && same; ++x) {
            const auto [r, g, b] = pattern(x + static_cast<unsigned>(left), y + static_cast<unsigned>(top));
            // Rows follow each other without padding, four bytes a pixel: at width 640, point (2,
            // 1) starts at byte (640 + 2) * 4 = 2568.
            const std::uint8_t* p = &picture.data[(static_cast<std::size_t>(y) * picture.width + x) * 4];
            same = p[0] == r && p[1] == g && p[2] == b && p[3] == 0xFF;
            EXPECT_TRUE(same) << "first difference at " << x << "," << y;
        }
    }
}

TEST(CaptureScreen, ThePngIsTheScreenPixelForPixelAtTwoSizes) {
    for (const auto& [width, height] : {std::pair{1920u, 1080u}, std::pair{3840u, 2160u}}) {
        const PaintedScreen screen(width, height);
        const test::TempDir tmp;
        const auto env = with_tmpdir(screen.env(), tmp.path());
        const auto answer =
            capture_screen({[&] { return platform::capture_first_monitor(env); }, env, 4242, 1700000000123});
        ASSERT_TRUE(answer.has_value()) << answer.error();
        // The two numbers handed to capture_screen make up the file name, and TMPDIR decides the
        // folder.
        const fs::path path = tmp.path() / "tarvik-shot-4242-1700000000123.png";
        EXPECT_EQ((*answer)["path"], path.string());
        const auto png = core::base64_decode((*answer)["base64"].get<std::string>());
        ASSERT_TRUE(png.has_value());
        // The size counts the PNG's own bytes, not the longer base64 text.
        EXPECT_EQ((*answer)["bytes"].get<std::size_t>(), png->size());
        EXPECT_EQ(test::read_file(path), std::string(png->begin(), png->end()));
        const auto picture = core::decode_png(*png);
        ASSERT_TRUE(picture.has_value()) << picture.error();
        ASSERT_EQ(picture->width, width);
        ASSERT_EQ(picture->height, height);
        expect_pattern(*picture, 0, 0);
    }
}

// The screen can show anything, and the temporary folder is everyone's: the file is the owner's alone
// whatever the umask, a second picture in the same millisecond replaces ours, and a link planted under
// the name is not followed.
TEST(CaptureScreen, TheFileIsTheOwnersAloneAndALinkUnderItsNameIsNotFollowed) {
    const PaintedScreen screen(64, 48);
    const test::TempDir tmp;
    const auto env = with_tmpdir(screen.env(), tmp.path());
    // With no bits masked, the mode checked below can only come from the capture code. The old
    // mask is put back before the checks that follow.
    const mode_t old_umask = umask(0);
    // Both shots get the same numbers and therefore the same name, so the second has to replace
    // the first.
    for (int shot = 0; shot < 2; ++shot) {
        ASSERT_TRUE(capture_screen({[&] { return platform::capture_first_monitor(env); }, env, 9, 10}));
    }
    umask(old_umask);
    struct stat st {};
    ASSERT_EQ(stat((tmp.path() / "tarvik-shot-9-10.png").c_str(), &st), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear
    // too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const fs::path elsewhere = tmp.write("elsewhere", "untouched");
    fs::create_symlink(elsewhere, tmp.path() / "tarvik-shot-9-11.png");
    const auto planted = capture_screen({[&] { return platform::capture_first_monitor(env); }, env, 9, 11});
    ASSERT_TRUE(planted.has_value()) << "the picture still travels inline";
    EXPECT_EQ(test::read_file(elsewhere), "untouched");
}

// With several monitors the picture is the first one the server lists, at its own place on the screen.
TEST(CaptureScreen, TakesTheFirstListedMonitor) {
    const PaintedScreen screen(1600, 900);
    Display* d = screen.display();
    const Window root = DefaultRootWindow(d);
    // The two monitors lie side by side and fill the screen: 1000 + 600 = 1600.
    for (const auto& [name, x, w] : {std::tuple{"LEFT", 0, 1000}, std::tuple{"RIGHT", 1000, 600}}) {
        XRRMonitorInfo monitor{};
        monitor.name = XInternAtom(d, name, False);
        monitor.x = x;
        monitor.width = w;
        monitor.height = 900;
        monitor.mwidth = w / 4;
        monitor.mheight = 225;
        XRRSetMonitor(d, root, &monitor);
    }
    XSync(d, False);
    int count = 0;
    // The server is asked which monitor it lists first instead of the test assuming it; True
    // limits the list to active ones.
    XRRMonitorInfo* listed = XRRGetMonitors(d, root, True, &count);
    // With a single monitor the test would prove nothing about the choice.
    ASSERT_GE(count, 2);
    // Copied out because the array is freed on the next line.
    const XRRMonitorInfo first = listed[0];
    XRRFreeMonitors(listed);

    const test::TempDir tmp;
    const auto env = with_tmpdir(screen.env(), tmp.path());
    const auto answer = capture_screen({[&] { return platform::capture_first_monitor(env); }, env, 1, 2});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const auto picture = core::decode_png(*core::base64_decode((*answer)["base64"].get<std::string>()));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, static_cast<unsigned>(first.width));
    EXPECT_EQ(picture->height, static_cast<unsigned>(first.height));
    expect_pattern(*picture, first.x, first.y);
}

TEST(CaptureScreen, FailuresNameTheirStepAndAnUnwritableFolderStillAnswers) {
    const PaintedScreen screen(640, 480);
    const test::TempDir tmp;
    // The folder does not exist, and the capture must not create it. The answer still names the
    // path where the file would have gone.
    const auto missing_folder = with_tmpdir(screen.env(), tmp.path() / "gone");
    const auto unsaved = capture_screen(
        {[&] { return platform::capture_first_monitor(missing_folder); }, missing_folder, 7, 8});
    ASSERT_TRUE(unsaved.has_value()) << unsaved.error();
    EXPECT_EQ((*unsaved)["path"], (tmp.path() / "gone" / "tarvik-shot-7-8.png").string());
    EXPECT_FALSE(fs::exists(tmp.path() / "gone"));

    // A Wayland session is never read through X11 (which sees only XWayland's windows there): it asks
    // the compositor for its outputs and the portal for the picture, and names what it could not reach.
    const auto gone = (tmp.path() / "no-compositor").string();
    // Other keys, DISPLAY included, fall through to the running X server. A capture that fell back
    // to X11 would therefore succeed, which makes the refusal below meaningful.
    const platform::EnvLookup wayland = [&](std::string_view key) -> std::optional<std::string> {
        if (key == "XDG_SESSION_TYPE") {
            return "wayland";
        }
        return key == "WAYLAND_DISPLAY" ? std::optional<std::string>(gone) : screen.env()(key);
    };
    const auto refused =
        capture_screen({[&] { return platform::capture_first_monitor(wayland); }, wayland, 1, 1});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "monitor: cannot connect to the Wayland display " + gone);

    const platform::EnvLookup nowhere = [](std::string_view key) -> std::optional<std::string> {
        // Display 999 lies beyond the range PaintedScreen uses, so no screen of these tests can
        // answer there.
        return key == "DISPLAY" ? std::optional<std::string>(":999") : std::nullopt;
    };
    const auto no_display =
        capture_screen({[&] { return platform::capture_first_monitor(nowhere); }, nowhere, 1, 1});
    ASSERT_FALSE(no_display.has_value());
    EXPECT_EQ(no_display.error(), "monitor: cannot open X display :999");

    const auto none = capture_screen(
        {[] {
             // The capture step is replaced by one that reports NoMonitor, whose message stands
             // alone without a step prefix.
             return std::expected<platform::RgbaImage, platform::CaptureFailure>(
                 std::unexpected(platform::CaptureFailure{platform::CaptureFailure::Step::NoMonitor, {}}));
         },
         nowhere, 1, 1});
    EXPECT_EQ(none.error(), "no monitor");
    // Without TMPDIR the folder is /tmp, and a negative time is written as 0.
    EXPECT_EQ(screenshot_path(nowhere, 3, -5), fs::path("/tmp/tarvik-shot-3-0.png"));
}

TEST(Base64, RoundTripsAndRefusesWhatIsNotBase64) {
    // One, two and three bytes cover the endings with two, one and no padding signs. The last row
    // needs its explicit length of 3, or the view would stop at the zero byte; its text uses a
    // sign beyond letters and digits.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string_view("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [bytes, text] : cases) {
        const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size());
        EXPECT_EQ(core::base64_encode(raw), text);
        const auto back = core::base64_decode(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
    }
    // In order: a length that is not a multiple of four, too much padding, a sign outside the
    // alphabet, and more data after padding.
    for (const std::string_view bad : {"Zg=", "Z===", "Zm9v!A==", "Zg==Zg=="}) {
        EXPECT_FALSE(core::base64_decode(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace tarvik::shell
