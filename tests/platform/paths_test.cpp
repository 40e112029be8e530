/*
 * Checks two pure translations: environment variables into the application's folders, and a
 * shortcut's cross-platform spelling into the forms GTK and the desktop portal expect. The folder
 * functions take their environment as a lookup function, so the tests pass a table and never
 * change the real process environment. Input that cannot be translated gives an empty result.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/accelerator.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/paths.hpp"

namespace tarvik::platform {
namespace {

EnvLookup table(std::map<std::string, std::string> values) {
    // The map is moved into the closure, so the lookup owns its values after table() returns. An
    // absent name gives nullopt while an empty string counts as set, a difference the case with an
    // empty XDG_CONFIG_HOME depends on.
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto found = values.find(std::string(name));
        return found == values.end() ? std::nullopt : std::optional(found->second);
    };
}

TEST(Paths, FollowTheXdgVariablesWithHomeDefaults) {
    const auto home_only = table({{"HOME", "/home/ann"}});
    EXPECT_EQ(app_data_dir(home_only), std::filesystem::path("/home/ann/.local/share/app.tarvik.local"));
    EXPECT_EQ(autostart_dir(home_only), std::filesystem::path("/home/ann/.config/autostart"));
    EXPECT_EQ(app_cache_dir(home_only), std::filesystem::path("/home/ann/.cache/app.tarvik.local"));

    const auto xdg = table({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}});
    EXPECT_EQ(app_data_dir(xdg), std::filesystem::path("/d/app.tarvik.local"));
    EXPECT_EQ(autostart_dir(xdg), std::filesystem::path("/c/autostart"));

    // Relative or empty values are invalid by the base-directory rules and fall back to HOME.
    const auto relative = table({{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}, {"XDG_CONFIG_HOME", ""}});
    EXPECT_EQ(app_data_dir(relative), std::filesystem::path("/h/.local/share/app.tarvik.local"));
    EXPECT_EQ(autostart_dir(relative), std::filesystem::path("/h/.config/autostart"));

    // With neither HOME nor an absolute XDG_DATA_HOME there is nothing to build a path from.
    EXPECT_FALSE(app_data_dir(table({})).has_value());
}

TEST(Accelerator, CrossPlatformNotationBecomesAGtkAcceleratorAndAPortalTrigger) {
    struct Case {
        const char* input;
        const char* gtk;
        const char* portal;
    };
    // Ctrl and Control are one modifier, so naming both yields a single <Ctrl>. Letters become
    // lower case, F12 stays as it is, and Enter takes the key name Return.
    const Case good[] = {
        {"CmdOrCtrl+Shift+Space", "<Ctrl><Shift>space", "CTRL+SHIFT+space"},
        {"ctrl+alt+K", "<Ctrl><Alt>k", "CTRL+ALT+k"},
        {"Super+F12", "<Super>F12", "LOGO+F12"},
        {"Control+Ctrl+Enter", "<Ctrl>Return", "CTRL+Return"},
    };
    for (const auto& [input, gtk, portal] : good) {
        EXPECT_EQ(to_gtk_accelerator(input), gtk) << input;
        EXPECT_EQ(to_portal_trigger(input), portal) << input;
    }
    // A trailing plus leaves no key, and unknown modifiers or keys are refused rather than
    // dropped.
    for (const char* bad : {"", "CmdOrCtrl+", "Hyper+Space", "Ctrl+Shift+Spacebar", "Ctrl++"}) {
        EXPECT_FALSE(to_gtk_accelerator(bad).has_value()) << bad;
        EXPECT_FALSE(to_portal_trigger(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace tarvik::platform
