// The API key in the Secret Service (GNOME Keyring, KWallet) through libsecret's synchronous calls; the
// command runs them on the pool for blocking work.

#include <libsecret/secret.h>

#include "platform/secret_store.hpp"

namespace tarvik::platform {
namespace {

// Read, write and remove must all pass this schema with the same purpose value, or they would not
// find each other's item. The entry with the null name ends the attribute list.
const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        "app.tarvik.local.LlmApiKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

constexpr const char* kPurpose = "llm-api-key";

// libsecret's messages name the service and the bus, never the secret.
std::string take_message(GError* error) {
    // The text is copied before the error is freed. A null error is accepted too and gives
    // "unknown error".
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return "secret service: " + message;
}

// Holds no state: each call looks the single item up afresh by schema and purpose, so a change
// made by one instance is seen by another.
class LibsecretStore final : public SecretStore {
  public:
    std::expected<std::optional<std::string>, std::string> read() override {
        GError* error = nullptr;
        // The final null ends the variadic attribute pairs and must stay last.
        gchar* value =
            secret_password_lookup_sync(key_schema(), nullptr, &error, "purpose", kPurpose, nullptr);
        if (error != nullptr) {
            return std::unexpected(take_message(error));
        }
        // Null without an error means no key is stored, which callers get as an empty optional
        // rather than a failure.
        if (value == nullptr) {
            return std::optional<std::string>();
        }
        std::optional<std::string> key(value);
        // The lookup's buffer belongs to us and needs libsecret's own free, which wipes it first;
        // the string above is already a separate copy.
        secret_password_free(value);
        return key;
    }

    std::expected<void, std::string> write(const std::string& value) override {
        GError* error = nullptr;
        // An item with the same attributes is replaced, so writing twice leaves one key.
        const gboolean stored = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                                                           "Tarvik: model server API key", value.c_str(),
                                                           nullptr, &error, "purpose", kPurpose, nullptr);
        if (!stored || error != nullptr) {
            return std::unexpected(take_message(error));
        }
        return {};
    }

    std::expected<void, std::string> remove() override {
        GError* error = nullptr;
        // The boolean result is ignored because it is also false when nothing matched; only an
        // error counts as failure, so removing an absent key succeeds.
        secret_password_clear_sync(key_schema(), nullptr, &error, "purpose", kPurpose, nullptr);
        if (error != nullptr) {
            return std::unexpected(take_message(error));
        }
        return {};
    }
};

}  // namespace

std::unique_ptr<SecretStore> create_llm_key_store() {
    return std::make_unique<LibsecretStore>();
}

}  // namespace tarvik::platform
