#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "platform/desktop.hpp"
#include "shell/context.hpp"

namespace tarvik::shell {

enum class ArgType { String, Boolean, Int32, UInt32 };

struct ArgSpec {
    std::string_view key;  // camelCase, exactly as the page sends it
    ArgType type = ArgType::String;
    bool optional = false;  // optional keys may be missing or null
};

enum class RunMode {
    MainThread,       // runs on the event-loop thread and answers before returning
    MainThreadLater,  // starts on the event-loop thread and answers there later (a dialog the user answers)
    Async,            // runs on a worker; the answer is carried back to the event-loop thread
    AsyncBlocking,    // as Async, with its body on the pool for blocking work
};

// Arguments that passed the command's schema: every required key is present with its type and every
// optional one is absent, null or of its type, so the getters cannot fail.
class Args {
  public:
    explicit Args(core::Json object) : object_(std::move(object)) {}

    std::string string(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::int32_t int32(std::string_view key) const;
    std::uint32_t uint32(std::string_view key) const;
    std::optional<std::string> optional_string(std::string_view key) const;
    std::optional<bool> optional_boolean(std::string_view key) const;
    std::optional<std::int32_t> optional_int32(std::string_view key) const;
    std::optional<std::uint32_t> optional_uint32(std::string_view key) const;

  private:
    const core::Json* find(std::string_view key) const;
    core::Json object_;
};

using CommandResult = std::expected<core::Json, std::string>;
using Handler = CommandResult (*)(ShellContext& context, const Args& args);
// For MainThreadLater rows: the answer goes to `reply`, once, on the event-loop thread.
using LaterHandler = void (*)(ShellContext& context, const Args& args, platform::Reply reply);

struct CommandSpec {
    std::string_view name;  // snake_case, matched byte for byte
    std::vector<ArgSpec> args;
    RunMode run = RunMode::MainThread;
    Handler handler = nullptr;
    // The page's view of the answer: its TypeScript type and the neutral value its wrapper returns when
    // the page runs outside the program (both generate web/src/lib/commands.ts).
    std::string_view result_type;
    std::string_view neutral;
    LaterHandler later = nullptr;  // instead of `handler` for MainThreadLater rows
};

// Every backend command. A feature that adds a command adds its row here.
std::span<const CommandSpec> command_table();

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

// Checks the call's arguments against the schema; the error names the command and the key.
std::expected<Args, std::string> validate_args(const CommandSpec& command, const core::Json& args);

// The table as JSON, for the TypeScript generator and for humans (tarvik-invoke --schema).
core::Json table_schema(std::span<const CommandSpec> table);

std::string_view arg_type_name(ArgType type);
std::string_view run_mode_name(RunMode mode);

}  // namespace tarvik::shell
