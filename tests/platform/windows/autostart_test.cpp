/*
 * Checks the Run-key autostart against the real registry of the current user: what enabling
 * writes, what disabling removes, and how a StartupApproved value overrides an entry that is still
 * there. The fixture holds the object under test and two helpers that go round it, one reading the
 * Run value back and one writing the approval bytes, so the class isn't checked by its own answers
 * alone. The last test feeds byte arrays straight to the approval rule, without the fixture.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/windows/registry.hpp"
#include "platform/windows/run_key_autostart.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

// Each test registers under its own value name in the build's private Wine prefix and removes it after.
class RunKeyAutostartTest : public ::testing::Test {
  protected:
    void TearDown() override { (void)autostart.disable(); }

    // Must stay declared before autostart, whose initializer reads it; the process id and the
    // test's name keep runs and tests apart.
    std::wstring name = L"TarvikTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        widen(::testing::UnitTest::GetInstance()->current_test_info()->name());
    RunKeyAutostart autostart{name, L"C:\\Program Files\\Tarvik\\tarvik_desktop.exe", {L"--minimized"}};

    std::optional<std::wstring> run_value() const {
        auto key = RegistryKey::open(HKEY_CURRENT_USER, kRunKey, KEY_QUERY_VALUE);
        // A key that can't be opened, a failed read and an absent value all come back as nullopt.
        return key ? key->read_string(name).value_or(std::nullopt) : std::nullopt;
    }
    void mark_approval(std::vector<std::uint8_t> value) const {
        auto key = RegistryKey::create(HKEY_CURRENT_USER, kStartupApprovedRunKey, KEY_SET_VALUE);
        ASSERT_TRUE(key.has_value());
        // A failed ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(key->write_binary(name, value).has_value());
    }
};

TEST_F(RunKeyAutostartTest, EnableWritesTheQuotedCommandAndDisableRemovesIt) {
    EXPECT_EQ(autostart.is_enabled(), false);
    EXPECT_TRUE(autostart.disable().has_value()) << "disabling what is not there is not an error";
    ASSERT_TRUE(autostart.enable().has_value());
    EXPECT_EQ(run_value(), L"\"C:\\Program Files\\Tarvik\\tarvik_desktop.exe\" --minimized");
    EXPECT_EQ(autostart.is_enabled(), true);
    ASSERT_TRUE(autostart.disable().has_value());
    EXPECT_EQ(run_value(), std::nullopt);
    EXPECT_EQ(autostart.is_enabled(), false);
}

TEST_F(RunKeyAutostartTest, AnEntrySwitchedOffInStartupApprovedReadsAsDisabled) {
    ASSERT_TRUE(autostart.enable().has_value());
    const std::vector<std::uint8_t> off = {3, 0, 0, 0, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0x01};
    const std::vector<std::uint8_t> on = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    mark_approval(off);
    EXPECT_EQ(autostart.is_enabled(), false);
    EXPECT_TRUE(run_value().has_value()) << "the entry itself stays";
    mark_approval(on);
    EXPECT_EQ(autostart.is_enabled(), true);

    // Switching on through us clears the user's old "off", so the switch reads back as on.
    mark_approval(off);
    ASSERT_TRUE(autostart.enable().has_value());
    EXPECT_EQ(autostart.is_enabled(), true);
}

// In these cases an odd first byte (1, 3, 7) means switched off and an even one (2, 6) switched
// on, whatever follows, and a value without bytes counts as on.
TEST(StartupApproved, TheFirstByteDecides) {
    const std::pair<std::vector<std::uint8_t>, bool> cases[] = {
        {{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, false},
        {{1}, false},
        {{7, 0}, false},
        {{}, true},
    };
    for (const auto& [value, approved] : cases) {
        EXPECT_EQ(startup_approved(value), approved) << (value.empty() ? -1 : value.front());
    }
}

}  // namespace
}  // namespace tarvik::platform
