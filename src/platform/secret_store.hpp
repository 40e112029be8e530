#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace tarvik::platform {

// The system's store for secrets: the Secret Service on Linux, the Credential Manager on Windows. A
// secret is named once for this program; its value never reaches a file of ours, a log or an error text.
class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // The stored value, nothing when none is stored, or why the store could not be asked.
    virtual std::expected<std::optional<std::string>, std::string> read() = 0;
    virtual std::expected<void, std::string> write(const std::string& value) = 0;
    // Removing what is not there succeeds.
    virtual std::expected<void, std::string> remove() = 0;
};

// The store of the model server's API key.
std::unique_ptr<SecretStore> create_llm_key_store();

}  // namespace tarvik::platform
