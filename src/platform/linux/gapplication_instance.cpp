// One panel per session through GApplication: the first start owns the application id on the session
// bus; a later one sends its command line there (org.gtk.Application.CommandLine) and ends with the
// status the first one answers. The first start keeps running GTK's own loop, which dispatches the
// calls; GApplication's loop is only run by the later start, to send its command line.

#include <gio/gio.h>

#include <cstdio>

#include "platform/session_instance.hpp"

namespace tarvik::platform {
namespace {

class GApplicationInstance final : public SessionInstance {
  public:
    explicit GApplicationInstance(GApplication* application) : application_(application) {
        g_signal_connect(application_, "command-line", G_CALLBACK(on_command_line), this);
    }
    ~GApplicationInstance() override { g_object_unref(application_); }
    GApplicationInstance(const GApplicationInstance&) = delete;
    GApplicationInstance& operator=(const GApplicationInstance&) = delete;

    void on_later_start(std::function<int(const std::vector<std::string>&)> handler) override {
        handler_ = std::move(handler);
    }

  private:
    static int on_command_line(GApplication* /*application*/, GApplicationCommandLine* command_line,
                               gpointer self) {
        auto* instance = static_cast<GApplicationInstance*>(self);
        int argc = 0;
        char** argv = g_application_command_line_get_arguments(command_line, &argc);
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) {
            args.emplace_back(argv[i]);
        }
        g_strfreev(argv);
        return instance->handler_ ? instance->handler_(args) : 0;
    }

    GApplication* application_;
    std::function<int(const std::vector<std::string>&)> handler_;
};

}  // namespace

InstanceClaim claim_session_instance(std::string_view app_id, std::span<const std::string> args) {
    GApplication* application =
        g_application_new(std::string(app_id).c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    GError* error = nullptr;
    if (g_application_register(application, nullptr, &error) == FALSE) {
        std::fprintf(stderr, "[tarvik] cannot tell whether a panel already runs: %s\n", error->message);
        g_error_free(error);
        g_object_unref(application);
        return std::make_unique<LoneInstance>();
    }
    if (g_application_get_is_remote(application) == FALSE) {
        return std::make_unique<GApplicationInstance>(application);
    }
    std::vector<char*> argv{const_cast<char*>("tarvik_desktop")};
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const int status = g_application_run(application, static_cast<int>(argv.size() - 1), argv.data());
    g_object_unref(application);
    return status;
}

}  // namespace tarvik::platform
