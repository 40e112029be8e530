#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <initializer_list>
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

    // A missing value is nullopt; a value of another type is ERROR_UNSUPPORTED_TYPE. A string holding
    // environment references (REG_EXPAND_SZ) is read as it is stored, unexpanded.
    std::expected<std::optional<std::wstring>, LSTATUS> read_string(std::wstring_view name) const;
    std::expected<std::optional<std::vector<std::uint8_t>>, LSTATUS> read_binary(
        std::wstring_view name) const;
    std::expected<std::optional<DWORD>, LSTATUS> read_dword(std::wstring_view name) const;
    // The names of the sub-keys in the registry's enumeration order; a sub-key that vanishes while the
    // list is read is simply not in it.
    std::expected<std::vector<std::wstring>, LSTATUS> subkey_names() const;
    // A sub-key of this key, opened with the same kind of arguments as open().
    std::expected<RegistryKey, LSTATUS> open_subkey(std::wstring_view path, REGSAM access) const;
    std::expected<void, LSTATUS> write_string(std::wstring_view name, std::wstring_view value) const;
    std::expected<void, LSTATUS> write_binary(std::wstring_view name,
                                              const std::vector<std::uint8_t>& value) const;
    // Removing a value that is not there is not an error.
    std::expected<void, LSTATUS> delete_value(std::wstring_view name) const;

  private:
    explicit RegistryKey(HKEY key) noexcept : key_(key) {}
    std::expected<std::optional<std::vector<std::uint8_t>>, LSTATUS> read(
        std::wstring_view name, std::initializer_list<DWORD> accepted_types) const;

    HKEY key_ = nullptr;
};

}  // namespace tarvik::platform
