/*
 * Takes the key store through its whole life in the user's credential store: empty, written,
 * overwritten, removed. It also reads the entry back through CredReadW, so that the target name
 * and the raw bytes are held fixed for other programs.
 */
#include <gtest/gtest.h>

#include <windows.h>

// After windows.h, whose types it uses.
#include <wincred.h>

#include "platform/secret_store.hpp"

namespace tarvik::platform {
namespace {

TEST(WindowsCredentialStore, KeepsTheKeyUnderItsTargetUntilRemoved) {
    const auto store = create_llm_key_store();
    // Clears what an earlier run may have left; removing nothing succeeds, as the last line checks
    // too.
    ASSERT_TRUE(store->remove().has_value());
    auto none = store->read();
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_FALSE(none->has_value());

    const std::string key = "sk-t\xC3\xA4st-0123456789";
    ASSERT_TRUE(store->write(key).has_value());
    auto read = store->read();
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->value_or(""), key);

    // Other programs of the user find it under the documented target, as a generic credential.
    PCREDENTIALW credential = nullptr;
    ASSERT_TRUE(CredReadW(L"Tarvik/llm-api-key", CRED_TYPE_GENERIC, 0, &credential));
    // The blob carries its own size, so the string is built from both and not from a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(credential->CredentialBlob),
                          credential->CredentialBlobSize),
              key);
    CredFree(credential);

    ASSERT_TRUE(store->write("second").has_value());
    EXPECT_EQ(store->read()->value_or(""), "second");
    ASSERT_TRUE(store->remove().has_value());
    EXPECT_FALSE(store->read()->has_value());
    EXPECT_TRUE(store->remove().has_value());
}

}  // namespace
}  // namespace tarvik::platform
