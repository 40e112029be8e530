#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::platform {

// An open registry key, closed with the object. Errors are the system's codes, so that callers can tell
// a missing key (ERROR_FILE_NOT_FOUND) from a refused one and word the message themselves.
class RegistryKey {
  public:
    static std::expected<RegistryKey, LSTATUS> open(HKEY root, std::wstring_view path, REGSAM access);
    static std::expected<RegistryKey, LSTATUS> create(HKEY root, std::wstring_view path, REGSAM access);

    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey();

    // A missing value is nullopt; a value of another type is ERROR_UNSUPPORTED_TYPE.
    std::expected<std::optional<std::wstring>, LSTATUS> read_string(std::wstring_view name) const;
    std::expected<std::optional<std::vector<std::uint8_t>>, LSTATUS> read_binary(
        std::wstring_view name) const;
    std::expected<void, LSTATUS> write_string(std::wstring_view name, std::wstring_view value) const;
    std::expected<void, LSTATUS> write_binary(std::wstring_view name,
                                              const std::vector<std::uint8_t>& value) const;
    // Removing a value that is not there is not an error.
    std::expected<void, LSTATUS> delete_value(std::wstring_view name) const;

  private:
    explicit RegistryKey(HKEY key) noexcept : key_(key) {}
    std::expected<std::optional<std::vector<std::uint8_t>>, LSTATUS> read(std::wstring_view name,
                                                                          DWORD expected_type) const;

    HKEY key_ = nullptr;
};

}  // namespace tarvik::platform
