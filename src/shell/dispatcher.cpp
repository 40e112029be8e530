#include "shell/dispatcher.hpp"

#include <exception>
#include <memory>

namespace tarvik::shell {
namespace {

CommandResult run_guarded(const CommandSpec& command, ShellContext& context, const Args& args) {
    // A handler that throws is a bug of that handler; the page gets its text instead of a dead call.
    try {
        return command.handler(context, args);
    } catch (const std::exception& error) {
        return std::unexpected("join: " + std::string(error.what()));
    }
}

}  // namespace

std::string not_found_text(std::string_view name) {
    return "unknown command \"" + std::string(name) + "\"";
}

Dispatcher::Dispatcher(std::span<const CommandSpec> table, ShellContext& context, TaskPool& workers,
                       TaskPool& blocking, PostToMain post_to_main)
    : table_(table),
      context_(context),
      workers_(workers),
      blocking_(blocking),
      post_to_main_(std::move(post_to_main)) {}

bool Dispatcher::dispatch(std::string_view name, const core::Json& args, const platform::Reply& reply) {
    const CommandSpec* command = find_command(table_, name);
    if (command == nullptr) {
        return false;
    }
    auto validated = validate_args(*command, args);
    if (!validated) {
        reply(std::unexpected(validated.error()));
        return true;
    }
    if (command->run == RunMode::MainThreadLater) {
        // The reply may come long after this returns, or never when the program quits first.
        try {
            command->later(context_, *validated, reply);
        } catch (const std::exception& error) {
            reply(std::unexpected("join: " + std::string(error.what())));
        }
        return true;
    }
    if (command->run == RunMode::MainThread) {
        reply(run_guarded(*command, context_, *validated));
        return true;
    }
    const std::uint64_t id = pending_->next_id++;
    pending_->replies.emplace(id, reply);
    auto task = [&context = context_, post = post_to_main_, command, args = std::move(*validated), id,
                 pending = std::weak_ptr(pending_)] {
        auto result = std::make_shared<CommandResult>(run_guarded(*command, context, args));
        post([pending, id, result] {
            const auto replies = pending.lock();
            if (!replies) {
                return;
            }
            // Taken out before it runs, so the reply is released here, on this thread, after answering.
            auto waiting = replies->replies.extract(id);
            if (!waiting.empty()) {
                waiting.mapped()(std::move(*result));
            }
        });
    };
    (command->run == RunMode::AsyncBlocking ? blocking_ : workers_).submit(std::move(task));
    return true;
}

void Dispatcher::call(std::string_view name, const core::Json& args, const platform::Reply& reply) {
    if (!dispatch(name, args, reply)) {
        reply(std::unexpected(not_found_text(name)));
    }
}

}  // namespace tarvik::shell
