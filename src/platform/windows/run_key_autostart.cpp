/*
 * Starts a program with the user's session through two places under HKCU: the Run value holding
 * the command line, and the mark Windows keeps for that value under StartupApproved. Enabling
 * writes the command and then clears the mark, disabling removes both, and the query reports the
 * entry as on only if the command exists and no mark switches it off. Registry status codes become
 * message text here, with the step and key that failed.
 */
#include "platform/windows/run_key_autostart.hpp"

#include "platform/windows/command_line.hpp"
#include "platform/windows/registry.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

std::string failure(std::string_view step, std::wstring_view key, LSTATUS status) {
    return std::string(step) + " HKCU\\" + narrow(key) + ": " +
           system_error_text(static_cast<unsigned long>(status));
}

// The key, or nullopt when it does not exist (nothing is registered under it then).
std::expected<std::optional<RegistryKey>, std::string> open_if_present(std::wstring_view path,
                                                                       REGSAM access) {
    auto key = RegistryKey::open(HKEY_CURRENT_USER, path, access);
    if (key) {
        return std::optional<RegistryKey>(std::move(*key));
    }
    // Only a missing key becomes an empty optional; a refused one stays an error.
    if (key.error() == ERROR_FILE_NOT_FOUND) {
        return std::optional<RegistryKey>();
    }
    return std::unexpected(failure("open", path, key.error()));
}

// Clears a StartupApproved mark of the value, so that neither an old "off" nor a stale entry outlives a
// change made through us.
std::expected<void, std::string> clear_approval(const std::wstring& value_name) {
    auto approved = open_if_present(kStartupApprovedRunKey, KEY_SET_VALUE);
    if (!approved) {
        return std::unexpected(approved.error());
    }
    // Without the key there is no mark to clear, so it is not created.
    if (*approved) {
        if (auto removed = (*approved)->delete_value(value_name); !removed) {
            return std::unexpected(failure("write", kStartupApprovedRunKey, removed.error()));
        }
    }
    return {};
}

}  // namespace

// Only the lowest bit of the first byte decides: 2 % 2 is 0, on; 3 % 2 is 1, off. The empty test
// must come first, since front() on an empty span is undefined.
bool startup_approved(std::span<const std::uint8_t> value) {
    return value.empty() || value.front() % 2 == 0;
}

RunKeyAutostart::RunKeyAutostart(std::wstring value_name, std::filesystem::path program,
                                 std::vector<std::wstring> args)
    : value_name_(std::move(value_name)), program_(std::move(program)), args_(std::move(args)) {}

std::wstring RunKeyAutostart::registered_command() const {
    return command_line(program_.wstring(), args_);
}

std::expected<void, std::string> RunKeyAutostart::enable() {
    // Creating rather than opening lets this work for a user who has no Run key yet.
    auto run = RegistryKey::create(HKEY_CURRENT_USER, kRunKey, KEY_SET_VALUE);
    if (!run) {
        return std::unexpected(failure("open", kRunKey, run.error()));
    }
    if (auto written = run->write_string(value_name_, registered_command()); !written) {
        return std::unexpected(failure("write", kRunKey, written.error()));
    }
    // A failure here is returned although the command is already stored; calling enable() again
    // repeats both steps.
    return clear_approval(value_name_);
}

// A missing key or value counts as success, so disabling twice does no harm.
std::expected<void, std::string> RunKeyAutostart::disable() {
    auto run = open_if_present(kRunKey, KEY_SET_VALUE);
    if (!run) {
        return std::unexpected(run.error());
    }
    if (*run) {
        if (auto removed = (*run)->delete_value(value_name_); !removed) {
            return std::unexpected(failure("write", kRunKey, removed.error()));
        }
    }
    // Runs even when there was no Run value, so a leftover mark is removed too.
    return clear_approval(value_name_);
}

std::expected<bool, std::string> RunKeyAutostart::is_enabled() {
    auto run = open_if_present(kRunKey, KEY_QUERY_VALUE);
    if (!run) {
        return std::unexpected(run.error());
    }
    if (!*run) {
        return false;
    }
    auto command = (*run)->read_string(value_name_);
    if (!command) {
        return std::unexpected(failure("read", kRunKey, command.error()));
    }
    // Presence is what counts; the stored text is not compared with registered_command().
    if (!*command) {
        return false;
    }
    auto approved = open_if_present(kStartupApprovedRunKey, KEY_QUERY_VALUE);
    if (!approved) {
        return std::unexpected(approved.error());
    }
    if (!*approved) {
        return true;
    }
    // A mark that is not REG_BINARY comes back as an error, not as switched off.
    auto mark = (*approved)->read_binary(value_name_);
    if (!mark) {
        return std::unexpected(failure("read", kStartupApprovedRunKey, mark.error()));
    }
    // No mark at all means the entry was not switched off.
    return !*mark || startup_approved(**mark);
}

// Touches no registry key, so registry errors first show up in the calls on the returned object.
std::expected<std::unique_ptr<Autostart>, std::string> create_autostart(
    const EnvLookup& /*env*/, const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<std::wstring> wide_args;
    for (const auto& arg : args) {
        wide_args.push_back(widen(arg));
    }
    // The installer's uninstaller removes this value by the same name.
    return std::make_unique<RunKeyAutostart>(L"Tarvik", program, std::move(wide_args));
}

}  // namespace tarvik::platform
