// The `ollama` executable of the double: a test puts its folder first on PATH, and whatever spawns
// `ollama serve` gets this server instead of a real one.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>

#include "support/model_server_double/double_config.hpp"
#include "support/model_server_double/model_server_double.hpp"

int main(int argc, char** argv) {
    using namespace tarvik::test;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const DoubleInvocation invocation =
        parse_invocation(args, [](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            return value == nullptr ? std::nullopt : std::optional<std::string>(value);
        });
    switch (invocation.action) {
        case DoubleAction::Help:
            std::cout << usage_text();
            return 0;
        case DoubleAction::Version:
            std::cout << "ollama version is 0.0.0 (tarvik test double)\n";
            return 0;
        case DoubleAction::Error:
            std::cerr << "Error: " << invocation.error << "\n\n" << usage_text();
            return 2;
        case DoubleAction::Serve:
            break;
    }

    // The signals are taken synchronously on this thread; blocking them first makes the server's
    // threads inherit the mask, so none of them is interrupted instead.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const ModelServerDoubleOptions& options = invocation.options;
    if (options.start_delay.count() > 0) {
        const auto ms = options.start_delay.count();
        const timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
        if (sigtimedwait(&stop_signals, nullptr, &wait) > 0) {
            return 0;
        }
    }

    ModelServerDouble server(options);
    try {
        server.start();
    } catch (const std::exception& e) {
        std::cerr << "Error: listen tcp " << options.host << ":" << options.port << ": " << e.what() << "\n";
        return 1;
    }
    std::fprintf(stderr, "[ollama-double] Listening on %s:%d (version 0.0.0)\n",
                 options.host.empty() ? "0.0.0.0" : options.host.c_str(), server.port());

    int received = 0;
    sigwait(&stop_signals, &received);
    std::fprintf(stderr, "[ollama-double] stopping on signal %d\n", received);
    server.stop();
    return 0;
}
