// The rows of the command table and their handlers. Handlers are plain functions of typed arguments;
// they never touch the web view.

#include <type_traits>

#include "engine/code_probe.hpp"
#include "shell/command_table.hpp"
#include "shell/panel.hpp"

namespace tarvik::shell {
namespace {

// g++ 12's std::expected has no transform(), hence this small helper.
template <typename T>
CommandResult as_json(const std::expected<T, std::string>& result) {
    if (!result) {
        return std::unexpected(result.error());
    }
    if constexpr (std::is_void_v<T>) {
        return core::Json(nullptr);
    } else {
        return core::Json(*result);
    }
}

CommandResult cmd_show(ShellContext& context) {
    return as_json(show_panel(context));
}

CommandResult cmd_hide(ShellContext& context) {
    return as_json(hide_panel(context));
}

CommandResult cmd_toggle(ShellContext& context) {
    return as_json(toggle_panel(context));
}

CommandResult get_autostart(ShellContext& context) {
    return as_json(context.autostart.is_enabled());
}

CommandResult set_autostart(ShellContext& context, bool enabled) {
    auto changed = enabled ? context.autostart.enable() : context.autostart.disable();
    if (!changed) {
        return std::unexpected(changed.error());
    }
    return get_autostart(context);
}

CommandResult parse_code(std::string_view source, std::optional<std::string_view> language) {
    auto report = engine::parse_code(source, language);
    if (!report) {
        return std::unexpected(report.error());
    }
    return engine::to_json(*report);
}

}  // namespace

std::span<const CommandSpec> command_table() {
    static const std::vector<CommandSpec> kTable{
        {"cmd_show",
         {},
         RunMode::MainThread,
         [](ShellContext& c, const Args&) { return cmd_show(c); },
         "null",
         "null"},
        {"cmd_hide",
         {},
         RunMode::MainThread,
         [](ShellContext& c, const Args&) { return cmd_hide(c); },
         "null",
         "null"},
        {"cmd_toggle",
         {},
         RunMode::MainThread,
         [](ShellContext& c, const Args&) { return cmd_toggle(c); },
         "boolean",
         "false"},
        {"get_autostart",
         {},
         RunMode::MainThread,
         [](ShellContext& c, const Args&) { return get_autostart(c); },
         "boolean",
         "false"},
        {"set_autostart",
         {{"enabled", ArgType::Boolean, false}},
         RunMode::MainThread,
         [](ShellContext& c, const Args& a) { return set_autostart(c, a.boolean("enabled")); },
         "boolean",
         "false"},
        {"parse_code",
         {{"source", ArgType::String, false}, {"language", ArgType::String, true}},
         RunMode::MainThread,
         [](ShellContext&, const Args& a) {
             const auto language = a.optional_string("language");
             return parse_code(a.string("source"),
                               language ? std::optional<std::string_view>(*language) : std::nullopt);
         },
         "ParseReport | null",
         "null"},
    };
    return kTable;
}

}  // namespace tarvik::shell
