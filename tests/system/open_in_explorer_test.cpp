// open_in_explorer against a private session bus: a stand-in file manager records what it is asked to
// show, and without one a stand-in xdg-open records what it is handed.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/temp_dir.hpp"
#include "system/file_tools.hpp"

// Each test starts its own bus daemon, points DBUS_SESSION_BUS_ADDRESS at it and calls
// open_in_explorer from the test process. Where a file manager is wanted, a worker thread owns its
// bus name, answers calls from a GLib loop and passes them to the test through a queue under a
// mutex. Elsewhere the name has no owner, and a shell script put first in PATH takes the place of
// xdg-open. The bus is declared first in each test, so it is destroyed last, after the environment
// is restored and the worker has disconnected.
extern char** environ;

namespace tarvik::system {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A dbus-daemon of our own, so the test never reaches the desktop's bus.
class PrivateBus {
  public:
    // Starts the daemon and waits for its socket to appear. A failure does not throw: it shows in
    // running(), which each test asserts before going on.
    PrivateBus() {
        const fs::path socket = dir_.path() / "bus";
        address_ = "unix:path=" + socket.string();
        const fs::path config =
            dir_.write("bus.conf", "<busconfig><type>session</type><listen>" + address_ +
                                       "</listen><policy context=\"default\">"
                                       "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                       "<allow own=\"*\"/><allow user=\"*\"/>"
                                       "</policy></busconfig>");
        std::string program = "dbus-daemon";
        std::string config_arg = "--config-file=" + config.string();
        // Without a fork the daemon stays our direct child, so pid_ is the process that the
        // destructor signals and reaps.
        std::string nofork = "--nofork";
        char* argv[] = {program.data(), config_arg.data(), nofork.data(), nullptr};
        if (posix_spawnp(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            // A failed spawn leaves the pid unspecified; zero keeps the destructor from signalling
            // some other process.
            pid_ = 0;
            return;
        }
        // Up to 500 waits of 10 ms, about 5 s in all, as the spawn returns before the daemon
        // listens.
        for (int i = 0; i < 500 && !fs::exists(socket); ++i) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Reaping here also means the daemon has ended before dir_, which holds its socket, is
            // destroyed after this body.
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return pid_ > 0 && fs::exists(dir_.path() / "bus"); }
    const std::string& address() const { return address_; }

  private:
    test::TempDir dir_;
    std::string address_;
    pid_t pid_ = 0;
};

struct Call {
    std::string method;
    std::vector<std::string> uris;
};

// Owns org.freedesktop.FileManager1 on the bus and records every ShowItems and ShowFolders.
class StandInFileManager {
  public:
    explicit StandInFileManager(const std::string& address) {
        // Started in the body rather than the initializer list, because thread_ is declared before
        // the mutex and the flags that run() uses.
        thread_ = std::thread([this, address] { run(address); });
        std::unique_lock lock(mutex_);
        // run() sets ready_ even when it could not connect, so waking up does not mean success;
        // owns_name() tells that.
        changed_.wait_for(lock, 5s, [this] { return ready_; });
    }
    ~StandInFileManager() {
        if (loop_ != nullptr) {
            // The context is not this thread's default, so GLib queues the lambda for the worker.
            // The quit thus happens inside the running loop, even if the worker had not quite
            // entered it, and join() then waits for run() to clean up.
            g_main_context_invoke(
                context_,
                [](gpointer loop) {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
        }
        thread_.join();
    }
    StandInFileManager(const StandInFileManager&) = delete;
    StandInFileManager& operator=(const StandInFileManager&) = delete;

    bool owns_name() {
        const std::scoped_lock lock(mutex_);
        return owns_name_;
    }

    // Takes the oldest recorded call off the queue, or gives nullopt after 5 s. A call that came
    // in before the wait began is found at once, since the predicate is tested first.
    std::optional<Call> wait_for_call() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 5s, [this] { return !calls_.empty(); })) {
            return std::nullopt;
        }
        Call call = calls_.front();
        calls_.erase(calls_.begin());
        return call;
    }

  private:
    // Runs on the worker thread for both methods, which share the signature: an array of URIs and
    // a startup id.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
        auto* self = static_cast<StandInFileManager*>(self_ptr);
        Call call{method, {}};
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        // The iterator is ours to free, while the "&s" strings point into parameters and are
        // therefore copied into the Call.
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        const gchar* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri)) {
            call.uris.emplace_back(uri);
        }
        g_variant_iter_free(uris);
        // Neither method has out arguments, so a null value sends an empty reply. This also
        // consumes the invocation.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        const std::scoped_lock lock(self->mutex_);
        self->calls_.push_back(std::move(call));
        self->changed_.notify_all();
    }

    void run(const std::string& address) {
        context_ = g_main_context_new();
        // GDBus delivers method calls to the context that was the thread's default at
        // registration. Without this push they would go to the global context, whose loop nothing
        // here runs.
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        bool owned = false;
        if (bus != nullptr) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
                "<node><interface name='org.freedesktop.FileManager1'>"
                "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' "
                "direction='in'/></method>"
                "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' "
                "direction='in'/></method>"
                "</interface></node>",
                nullptr);
            static const GDBusInterfaceVTable kVTable = {on_call, nullptr, nullptr, {}};
            // Registered before the name is requested, so a caller who finds the name owned can
            // already reach the object.
            g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                              &kVTable, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.FileManager1", 0U), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
            if (reply != nullptr) {
                guint32 result = 0;
                g_variant_get(reply, "(u)", &result);
                // 1 is the bus's reply for primary owner; any other, such as 2 for waiting in the
                // queue, leaves owned false.
                owned = result == 1;
                g_variant_unref(reply);
            }
        }
        g_clear_error(&error);
        // Must exist before ready_ is set: the mutex then makes loop_ and context_ visible to the
        // constructing thread, whose destructor needs both.
        loop_ = g_main_loop_new(context_, FALSE);
        {
            const std::scoped_lock lock(mutex_);
            owns_name_ = owned;
            ready_ = true;
            changed_.notify_all();
        }
        // Runs even without a connection, so the destructor has one way to end the thread in
        // either case.
        g_main_loop_run(loop_);
        if (bus != nullptr) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool owns_name_ = false;
    std::vector<Call> calls_;
};

// Sets an environment variable for a scope and then puts back its former value, or removes it if
// it was unset. The name is kept as a pointer, so it must outlive the object; the tests pass
// literals.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied at once, as the setenv below may invalidate the pointer from getenv.
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(OpenInExplorer, AsksTheFileManagerToSelectAFileOrOpenAFolder) {
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    const ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    StandInFileManager manager(bus.address());
    ASSERT_TRUE(manager.owns_name());

    test::TempDir tmp;
    // The space and the # must be escaped in a URI, as %20 and %23; a bare # would start a
    // fragment and cut the path short.
    const fs::path file = tmp.write("my notes #1.txt", "x");
    ASSERT_TRUE(open_in_explorer(file.string()));
    const auto shown = manager.wait_for_call();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->method, "ShowItems");
    EXPECT_EQ(shown->uris,
              std::vector<std::string>{"file://" + tmp.path().string() + "/my%20notes%20%231.txt"});

    // A folder is shown by its own URI through ShowFolders, with no trailing slash. The queue is
    // empty again by now, so the next call taken belongs to this request.
    ASSERT_TRUE(open_in_explorer(tmp.path().string()));
    const auto opened = manager.wait_for_call();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->method, "ShowFolders");
    EXPECT_EQ(opened->uris, std::vector<std::string>{"file://" + tmp.path().string()});
}

TEST(OpenInExplorer, WithoutAFileManagerOpensTheFolderWithXdgOpen) {
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    const ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    test::TempDir tmp;
    const fs::path marker = tmp.path() / "marker";
    const fs::path program =
        tmp.write("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$*\" > \"" + marker.string() + ".tmp\"\nmv \"" +
                                      marker.string() + ".tmp\" \"" + marker.string() + "\"\n");
    fs::permissions(program, fs::perms::owner_all);
    const ScopedEnv path("PATH", (tmp.path() / "bin").string() + ":" + std::getenv("PATH"));

    // xdg-open is expected to get the parent folder's URI, so a file name that looks like an
    // option does not reach its command line.
    const fs::path file = tmp.write("-rf.txt", "x");
    ASSERT_TRUE(open_in_explorer(file.string()));
    // The script may still be running when open_in_explorer returns, hence up to about 5 s of
    // polling.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(test::read_file(marker), "file://" + tmp.path().string());
}

// Without a file manager, xdg-open's end decides: a desktop with no handler for folders says so by its
// exit status, and the command fails with that rather than answering as if the folder had been shown;
// one whose xdg-open stays with the handler is not waited for.
TEST(OpenInExplorer, WithoutAFileManagerXdgOpenTellsSuccessOrFailure) {
    struct Case {
        const char* what;
        std::string script;
        // Empty where the call must succeed.
        std::optional<std::string> error;
    };
    // The second script becomes a sleep of 4 s, longer than the 3.5 s allowed below, so waiting
    // for its exit would fail the test.
    const Case cases[] = {
        {"no program opens folders", "#!/bin/sh\nexit 3\n",
         "explorer: xdg-open: no program found to open it"},
        {"the handler keeps running", "#!/bin/sh\nexec sleep 4 </dev/null >/dev/null 2>&1\n", std::nullopt},
    };
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    const ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    // The bus serves both cases, but tmp and PATH are made anew in each pass, so the second script
    // is not shadowed by the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir tmp;
        const fs::path program = tmp.write("bin/xdg-open", c.script);
        fs::permissions(program, fs::perms::owner_all);
        const ScopedEnv path("PATH", (tmp.path() / "bin").string() + ":" + std::getenv("PATH"));

        const auto started = std::chrono::steady_clock::now();
        const auto opened = open_in_explorer(tmp.path().string());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms);
        if (c.error) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error(), *c.error);
        } else {
            EXPECT_TRUE(opened) << opened.error();
        }
    }
}

}  // namespace
}  // namespace tarvik::system
