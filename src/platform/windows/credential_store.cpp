// The API key in the Credential Manager: one generic credential of this user, stored as its UTF-8 bytes.

#include <windows.h>

// After windows.h, whose types it uses.
#include <wincred.h>

#include "platform/secret_store.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

constexpr const wchar_t* kTarget = L"Tarvik/llm-api-key";

// Reads the thread's last error, so call it straight after the step that failed, before another
// system call can replace the code.
std::string failure(const char* step) {
    return std::string("credential manager: ") + step + ": " + system_error_text(GetLastError());
}

// Holds no state of its own: each call goes to the one credential named by kTarget, so separate
// instances see the same key.
class CredentialStore final : public SecretStore {
  public:
    std::expected<std::optional<std::string>, std::string> read() override {
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &credential)) {
            // No key stored yet is an ordinary answer, an empty optional, not an error.
            if (GetLastError() == ERROR_NOT_FOUND) {
                return std::optional<std::string>();
            }
            return std::unexpected(failure("read"));
        }
        // The blob carries a length and no terminating NUL, so the size must be passed. The copy
        // has to be made before the blob is wiped and freed below.
        std::optional<std::string> key(std::string(reinterpret_cast<const char*>(credential->CredentialBlob),
                                                   credential->CredentialBlobSize));
        SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
        CredFree(credential);
        return key;
    }

    std::expected<void, std::string> write(const std::string& value) override {
        // The structure takes non-const string pointers, so these local copies must live until
        // CredWriteW returns.
        std::wstring target(kTarget);
        std::wstring user(L"Tarvik");
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target.data();
        credential.UserName = user.data();
        credential.CredentialBlobSize = static_cast<DWORD>(value.size());
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(value.data()));
        // Kept across logons of this user, on this computer only.
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        if (!CredWriteW(&credential, 0)) {
            return std::unexpected(failure("write"));
        }
        return {};
    }

    std::expected<void, std::string> remove() override {
        // Removing a key that is not there counts as success, so the call can be repeated.
        if (!CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND) {
            return std::unexpected(failure("delete"));
        }
        return {};
    }
};

}  // namespace

std::unique_ptr<SecretStore> create_llm_key_store() {
    return std::make_unique<CredentialStore>();
}

}  // namespace tarvik::platform
