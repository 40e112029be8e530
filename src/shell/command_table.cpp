/*
 * Checks a call from the page against the command table and gives handlers typed access to its
 * arguments. A row is found by name, validate_args compares the JSON with the row's argument list,
 * and the result is an Args object whose getters rely on that check and do not repeat it. The same
 * rows also become the JSON schema, with fixed spellings for argument types and run modes.
 */
#include "shell/command_table.hpp"

#include <algorithm>
#include <limits>

namespace tarvik::shell {
namespace {

// The phrases carry their article because they are placed after "not" in the error messages.
std::string_view json_kind(const core::Json& value) {
    switch (value.type()) {
        case core::Json::value_t::null:
            return "null";
        case core::Json::value_t::boolean:
            return "a boolean";
        case core::Json::value_t::string:
            return "a string";
        case core::Json::value_t::number_integer:
        case core::Json::value_t::number_unsigned:
            return "an integer";
        case core::Json::value_t::number_float:
            return "a number with a fraction";
        case core::Json::value_t::array:
            return "an array";
        case core::Json::value_t::object:
            return "an object";
        default:
            return "an unsupported value";
    }
}

// Completes "must be" in the error message. The integer ranges are spelled out because a number
// outside them is refused with the same message as a wrong type.
std::string_view expected_kind(ArgType type) {
    switch (type) {
        case ArgType::String:
            return "a string";
        case ArgType::Boolean:
            return "a boolean";
        case ArgType::Int32:
            return "an integer from -2147483648 to 2147483647";
        case ArgType::UInt32:
            return "an integer from 0 to 4294967295";
    }
    return "a value";
}

bool matches(ArgType type, const core::Json& value) {
    switch (type) {
        case ArgType::String:
            return value.is_string();
        case ArgType::Boolean:
            return value.is_boolean();
        case ArgType::Int32:
            // The unsigned test has to come first, because is_number_integer also holds for
            // unsigned values. Read as a signed 64-bit number, 18446744073709551615 would turn
            // into -1 and pass the range check below.
            if (value.is_number_unsigned()) {
                return value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max();
            }
            if (value.is_number_integer()) {
                const auto number = value.get<std::int64_t>();
                return number >= std::numeric_limits<std::int32_t>::min() &&
                       number <= std::numeric_limits<std::int32_t>::max();
            }
            return false;
        case ArgType::UInt32:
            if (value.is_number_unsigned()) {
                return value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
            }
            // Reached by integers stored as signed: -1 is refused and 5 accepted. A number stored
            // as floating point, even 3.0, is not an integer here and fails.
            return value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
                   value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
    }
    return false;
}

}  // namespace

const core::Json* Args::find(std::string_view key) const {
    // A null value counts as missing, just as in validate_args. The pointer leads into object_, so
    // it is valid only as long as this Args exists.
    auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::string Args::string(std::string_view key) const {
    // The result of find is used without a null test, here and in the next three getters. The key
    // must therefore be one that the command's row lists as required and with this type; an
    // optional key belongs to the optional getters below.
    return find(key)->get<std::string>();
}
bool Args::boolean(std::string_view key) const {
    return find(key)->get<bool>();
}
std::int32_t Args::int32(std::string_view key) const {
    return find(key)->get<std::int32_t>();
}
std::uint32_t Args::uint32(std::string_view key) const {
    return find(key)->get<std::uint32_t>();
}

std::optional<std::string> Args::optional_string(std::string_view key) const {
    const auto* value = find(key);
    // Only a missing or null key gives nullopt; an empty string is a value and comes back as one.
    return value != nullptr ? std::optional(value->get<std::string>()) : std::nullopt;
}
std::optional<bool> Args::optional_boolean(std::string_view key) const {
    const auto* value = find(key);
    return value != nullptr ? std::optional(value->get<bool>()) : std::nullopt;
}
std::optional<std::int32_t> Args::optional_int32(std::string_view key) const {
    const auto* value = find(key);
    return value != nullptr ? std::optional(value->get<std::int32_t>()) : std::nullopt;
}
std::optional<std::uint32_t> Args::optional_uint32(std::string_view key) const {
    const auto* value = find(key);
    return value != nullptr ? std::optional(value->get<std::uint32_t>()) : std::nullopt;
}

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
    auto found =
        std::find_if(table.begin(), table.end(), [&](const CommandSpec& c) { return c.name == name; });
    // Points into the caller's table, so the row must not be used after that table is gone.
    return found == table.end() ? nullptr : &*found;
}

std::expected<Args, std::string> validate_args(const CommandSpec& command, const core::Json& args) {
    // An absent argument object is the same as an empty one: commands without arguments are
    // called with either.
    if (args.is_null()) {
        // Recurses only once, since an empty object is not null. A command with a required
        // argument then reports that argument as missing, not the whole object as wrong.
        return validate_args(command, core::Json::object());
    }
    if (!args.is_object()) {
        return std::unexpected(std::string(command.name) + ": the arguments must be a JSON object, not " +
                               std::string(json_kind(args)));
    }
    // The loop follows the row's list, not the call's keys. The first failing entry decides the
    // error, and keys the row does not list are passed on unchecked.
    for (const auto& spec : command.args) {
        auto found = args.find(spec.key);
        const bool absent = found == args.end() || found->is_null();
        if (absent) {
            if (spec.optional) {
                continue;
            }
            return std::unexpected(std::string(command.name) + ": missing argument \"" +
                                   std::string(spec.key) + "\"");
        }
        // An integer is shown with its value, so that a range error explains itself: 3000000000
        // for an Int32 key gives "must be an integer from -2147483648 to 2147483647, not the
        // integer 3000000000". For other values the kind is enough.
        if (!matches(spec.type, *found)) {
            return std::unexpected(std::string(command.name) + ": argument \"" + std::string(spec.key) +
                                   "\" must be " + std::string(expected_kind(spec.type)) + ", not " +
                                   (found->is_number() && found->is_number_integer()
                                        ? std::string("the integer ") + found->dump()
                                        : std::string(json_kind(*found))));
        }
    }
    return Args(args);
}

std::string_view arg_type_name(ArgType type) {
    switch (type) {
        case ArgType::String:
            return "string";
        case ArgType::Boolean:
            return "boolean";
        case ArgType::Int32:
            return "i32";
        case ArgType::UInt32:
            return "u32";
    }
    return "string";
}

// These spellings go into the schema, so changing one changes what its readers receive.
std::string_view run_mode_name(RunMode mode) {
    switch (mode) {
        case RunMode::MainThread:
            return "main";
        case RunMode::MainThreadLater:
            return "main-later";
        case RunMode::Async:
            return "async";
        case RunMode::AsyncBlocking:
            return "async-blocking";
    }
    return "main";
}

core::Json table_schema(std::span<const CommandSpec> table) {
    core::Json commands = core::Json::array();
    for (const auto& command : table) {
        core::Json args = core::Json::array();
        for (const auto& arg : command.args) {
            // A braced list of pairs that each start with a string becomes a JSON object, not an
            // array of arrays.
            args.push_back({{"key", arg.key}, {"type", arg_type_name(arg.type)}, {"optional", arg.optional}});
        }
        // The two handler pointers stay out of the schema; it carries only what describes the call
        // and its answer.
        commands.push_back({{"name", command.name},
                            {"args", std::move(args)},
                            {"run", run_mode_name(command.run)},
                            {"result_type", command.result_type},
                            {"neutral", command.neutral}});
    }
    return commands;
}

}  // namespace tarvik::shell
