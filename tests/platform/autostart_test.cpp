/*
 * Drives the autostart entry through its whole life: written, read back, judged by its text and
 * removed. The cases meet in the entry file, because what enabling writes must be read back as
 * active, and its Exec line needs each argument quoted. All files lie in a temporary folder, so
 * the user's own autostart folder plays no part.
 */
#include <gtest/gtest.h>

#include "platform/linux/xdg_autostart.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::platform {
namespace {

TEST(XdgAutostart, EnableDisableAndReadBack) {
    test::TempDir dir;
    XdgAutostart autostart(dir.path() / "config" / "autostart", "/usr/lib/tarvik/tarvik_desktop",
                           {"--minimized"});
    // The test has not made config/autostart, so a missing entry must read as off, and enable()
    // has to create the folders it needs.
    EXPECT_EQ(autostart.is_enabled(), false);
    EXPECT_TRUE(autostart.disable().has_value()) << "disabling what is not there is not an error";
    ASSERT_TRUE(autostart.enable().has_value());
    EXPECT_EQ(autostart.is_enabled(), true);
    const std::string text = test::read_file(autostart.entry_path());
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0U);
    // The newlines on both sides make the search match a whole line, not a piece of a longer one.
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=/usr/lib/tarvik/tarvik_desktop --minimized\n"), std::string::npos);
    ASSERT_TRUE(autostart.disable().has_value());
    EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
    EXPECT_EQ(autostart.is_enabled(), false);
}

TEST(XdgAutostart, AnEntryIsOffWhenHiddenOrNotADesktopEntry) {
    struct Case {
        const char* text;
        bool active;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nExec=tarvik_desktop --minimized\n", true},
        {"[Desktop Entry]\nHidden=true\nExec=x\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nHidden=True\n", true},  // booleans are lower-case; anything else is not true
        {"[Desktop Action x]\nHidden=true\n[Desktop Entry]\nExec=x\n", true},
        {"# comment\nHidden=true\n", false},
        {"", false},
    };
    // The last two texts are off because no [Desktop Entry] group ever opens; a Hidden key under
    // another group has no say.
    for (const auto& c : cases) {
        EXPECT_EQ(desktop_entry_is_active(c.text), c.active) << c.text;
    }
    test::TempDir dir;
    dir.write("tarvik.desktop", "[Desktop Entry]\nExec=x --minimized\nHidden=true\n");
    XdgAutostart autostart(dir.path(), "/x", {"--minimized"});
    EXPECT_EQ(autostart.is_enabled(), false);
    ASSERT_TRUE(autostart.enable().has_value());  // switching on again rewrites the entry
    EXPECT_EQ(autostart.is_enabled(), true);
}

TEST(XdgAutostart, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
    // Reserved characters are escaped twice: quoting puts a backslash before them, then the string
    // rules of desktop entries double every backslash. So /a$b gets two backslashes before the
    // dollar, and the single backslash in /a\b becomes four. A percent sign is doubled because a
    // single one starts a field code, and an empty argument needs quotes to exist at all.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/tarvik/tarvik_desktop", "/opt/tarvik/tarvik_desktop"},
        {"--minimized", "--minimized"},
        {"/home/me/My Apps/tarvik", "\"/home/me/My Apps/tarvik\""},
        {"/a$b", "\"/a\\\\$b\""},
        {"/a\"b", "\"/a\\\\\"b\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
        {"/100%/x", "/100%%/x"},
        {"", "\"\""},
    };
    for (const auto& [argument, quoted] : cases) {
        EXPECT_EQ(quote_exec_argument(argument), quoted) << argument;
    }
}

}  // namespace
}  // namespace tarvik::platform
