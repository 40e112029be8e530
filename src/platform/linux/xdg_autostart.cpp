/*
 * Switches start at login on and off by writing, deleting and reading back one desktop entry.
 * create_autostart finds the folder and builds the object; enable then puts the program and its
 * arguments through quote_exec_argument to form the Exec line and overwrites the entry. is_enabled
 * reads the file afresh and lets desktop_entry_is_active judge its text, so no on/off flag is kept
 * in memory and a change made to the file from outside shows at the next call.
 */
#include "platform/linux/xdg_autostart.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

namespace tarvik::platform {
namespace {

// The result is a view into the caller's text, which must outlive it. Stripping '\r' lets lines
// with Windows endings compare equal.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

XdgAutostart::XdgAutostart(std::filesystem::path autostart_dir, std::filesystem::path program,
                           std::vector<std::string> args)
    : dir_(std::move(autostart_dir)), program_(std::move(program)), args_(std::move(args)) {}

std::string quote_exec_argument(std::string_view argument) {
    // Field codes start with '%', so a literal one is doubled in every argument.
    std::string escaped_percent;
    for (char c : argument) {
        escaped_percent += c;
        if (c == '%') {
            escaped_percent += '%';
        }
    }
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument goes on to the quoting and comes out as "", since it would otherwise
    // vanish from the command line.
    if (!escaped_percent.empty() && escaped_percent.find_first_of(kReserved) == std::string::npos) {
        return escaped_percent;
    }
    // Inside quotes ", `, $ and \ take a backslash; the string-value escaping of the key file then
    // doubles every backslash once more.
    std::string quoted = "\"";
    for (char c : escaped_percent) {
        if (c == '"' || c == '`' || c == '$') {
            // Two backslashes and then the character: $ is written as \\$, which the key file
            // reads as \$ and the Exec rules as $.
            quoted += "\\\\";
        } else if (c == '\\') {
            // Three here and the character itself below make four, which the two rounds of
            // unescaping bring back to one.
            quoted += "\\\\\\";
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool desktop_entry_is_active(std::string_view text) {
    bool in_main_group = false;
    bool seen_main_group = false;
    bool hidden = false;
    std::istringstream lines{std::string(text)};
    for (std::string raw; std::getline(lines, raw);) {
        std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Each header sets the flag anew, so a Hidden key in another group does not count.
            in_main_group = line == "[Desktop Entry]";
            seen_main_group = seen_main_group || in_main_group;
            continue;
        }
        if (!in_main_group) {
            continue;
        }
        auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        if (trim(line.substr(0, equals)) == "Hidden") {
            // The last Hidden line wins, and a value other than exactly "true" counts as not
            // hidden.
            hidden = trim(line.substr(equals + 1)) == "true";
        }
    }
    return seen_main_group && !hidden;
}

std::expected<void, std::string> XdgAutostart::enable() {
    std::error_code error;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(dir_, error);
    if (error) {
        return std::unexpected("create " + dir_.string() + ": " + error.message());
    }
    std::string exec = quote_exec_argument(program_.string());
    for (const auto& arg : args_) {
        exec += ' ';
        exec += quote_exec_argument(arg);
    }
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name=Tarvik\n"
        "Comment=Tarvik — voice-first AI side panel\n"
        "Exec=" +
        exec +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    const auto path = entry_path();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffered bytes, so the check below catches a late write error, such as a
    // full disk, as well as a failed open.
    out.close();
    if (!out) {
        return std::unexpected("write " + path.string() + ": cannot write the file");
    }
    return {};
}

std::expected<void, std::string> XdgAutostart::disable() {
    std::error_code error;
    // Removing a missing file sets no error, so switching off twice succeeds.
    std::filesystem::remove(entry_path(), error);
    if (error) {
        return std::unexpected("remove " + entry_path().string() + ": " + error.message());
    }
    return {};
}

std::expected<bool, std::string> XdgAutostart::is_enabled() {
    const auto path = entry_path();
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        // exists also answers false when the path cannot be examined; only the error code tells
        // that from a missing entry.
        if (error) {
            return std::unexpected("read " + path.string() + ": " + error.message());
        }
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("read " + path.string() + ": cannot open the file");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return desktop_entry_is_active(text.str());
}

std::expected<std::unique_ptr<Autostart>, std::string> create_autostart(
    const EnvLookup& env, const std::filesystem::path& program, const std::vector<std::string>& args) {
    auto dir = autostart_dir(env);
    if (!dir) {
        return std::unexpected(dir.error());
    }
    return std::make_unique<XdgAutostart>(*dir, program, args);
}

}  // namespace tarvik::platform
