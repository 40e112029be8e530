/*
 * Wraps the Win32 registry calls in a move-only owner of one HKEY and hands failures back as
 * status codes instead of throwing. Opening or creating yields the object; the typed readers share
 * one raw read that checks the stored type and fetches the bytes, which they then decode. The
 * access rights are fixed when the key is opened, so a key opened only for setting values can't be
 * read through.
 */
#include "platform/windows/registry.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarvik::platform {

// The path is copied into a std::wstring because a view need not end in the NUL that the API
// expects.
std::expected<RegistryKey, LSTATUS> RegistryKey::open(HKEY root, std::wstring_view path, REGSAM access) {
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(root, std::wstring(path).c_str(), 0, access, &key);
    if (status != ERROR_SUCCESS) {
        return std::unexpected(status);
    }
    return RegistryKey(key);
}

// Opens the key if it exists and otherwise creates it along with missing parents; the caller is
// not told which happened. A key created here is non-volatile, so it survives a restart.
std::expected<RegistryKey, LSTATUS> RegistryKey::create(HKEY root, std::wstring_view path, REGSAM access) {
    HKEY key = nullptr;
    const LSTATUS status = RegCreateKeyExW(root, std::wstring(path).c_str(), 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        return std::unexpected(status);
    }
    return RegistryKey(key);
}

// Leaves the source with a null key, so that only one object closes the handle.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    // Without this test a self-move would close the key and then store the closed handle back.
    if (this != &other) {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
        key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
}

RegistryKey::~RegistryKey() {
    // The key is null in an object that was moved from.
    if (key_ != nullptr) {
        RegCloseKey(key_);
    }
}

// Asks first for the type and size with no buffer, then reads into a buffer of that size. The
// outer result carries a failure, the inner optional tells a missing value from an empty one.
std::expected<std::optional<std::vector<std::uint8_t>>, LSTATUS> RegistryKey::read(
    std::wstring_view name, std::initializer_list<DWORD> accepted_types) const {
    const std::wstring value_name(name);
    for (;;) {
        DWORD type = 0;
        DWORD size = 0;
        LSTATUS status = RegQueryValueExW(key_, value_name.c_str(), nullptr, &type, nullptr, &size);
        if (status == ERROR_FILE_NOT_FOUND) {
            return std::nullopt;
        }
        if (status != ERROR_SUCCESS) {
            return std::unexpected(status);
        }
        // Checked before the second call, so a value of an unwanted type is refused without
        // fetching its data.
        if (std::find(accepted_types.begin(), accepted_types.end(), type) == accepted_types.end()) {
            return std::unexpected(static_cast<LSTATUS>(ERROR_UNSUPPORTED_TYPE));
        }
        std::vector<std::uint8_t> data(size);
        status = RegQueryValueExW(key_, value_name.c_str(), nullptr, &type, data.data(), &size);
        // Another writer may have grown the value between the two calls: ask again.
        if (status == ERROR_MORE_DATA) {
            continue;
        }
        if (status != ERROR_SUCCESS) {
            return std::unexpected(status);
        }
        // The value may have shrunk since its size was asked, so the buffer is cut to the bytes
        // really read.
        data.resize(size);
        return data;
    }
}

std::expected<std::optional<std::wstring>, LSTATUS> RegistryKey::read_string(std::wstring_view name) const {
    auto data = read(name, {REG_SZ, REG_EXPAND_SZ});
    if (!data) {
        return std::unexpected(data.error());
    }
    if (!*data) {
        return std::nullopt;
    }
    // The division drops an odd last byte: 7 stored bytes give 3 characters, and 6 bytes are
    // copied.
    std::wstring text((*data)->size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), (*data)->data(), text.size() * sizeof(wchar_t));
    // The stored terminator (or several, or none) is not part of the text.
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    return text;
}

std::expected<std::optional<std::vector<std::uint8_t>>, LSTATUS> RegistryKey::read_binary(
    std::wstring_view name) const {
    return read(name, {REG_BINARY});
}

std::expected<std::optional<DWORD>, LSTATUS> RegistryKey::read_dword(std::wstring_view name) const {
    auto data = read(name, {REG_DWORD});
    if (!data) {
        return std::unexpected(data.error());
    }
    if (!*data) {
        return std::nullopt;
    }
    // The registry does not enforce the length of a REG_DWORD value, so it is checked before four
    // bytes are copied out.
    if ((*data)->size() != sizeof(DWORD)) {
        return std::unexpected(static_cast<LSTATUS>(ERROR_INVALID_DATA));
    }
    DWORD value = 0;
    std::memcpy(&value, (*data)->data(), sizeof value);
    return value;
}

// Walks the indexes from 0 until the system reports no more items, which is the normal end;
// another error discards the names gathered so far. The key needs the KEY_ENUMERATE_SUB_KEYS
// right.
std::expected<std::vector<std::wstring>, LSTATUS> RegistryKey::subkey_names() const {
    std::vector<std::wstring> names;
    // Key names are at most 255 characters.
    std::wstring name(256, L'\0');
    for (DWORD index = 0;; ++index) {
        // Goes in as the buffer's capacity, 256 with the terminator, and comes out as the name's
        // length without it, so it must be set again for each call.
        DWORD length = static_cast<DWORD>(name.size());
        const LSTATUS status =
            RegEnumKeyExW(key_, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            return names;
        }
        if (status != ERROR_SUCCESS) {
            return std::unexpected(status);
        }
        names.emplace_back(name.data(), length);
    }
}

// The result has a handle of its own and stays usable after this key is closed.
std::expected<RegistryKey, LSTATUS> RegistryKey::open_subkey(std::wstring_view path, REGSAM access) const {
    return open(key_, path, access);
}

std::expected<void, LSTATUS> RegistryKey::write_string(std::wstring_view name,
                                                       std::wstring_view value) const {
    const std::wstring text(value);
    // The size is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8.
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    const LSTATUS status = RegSetValueExW(key_, std::wstring(name).c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    if (status != ERROR_SUCCESS) {
        return std::unexpected(status);
    }
    return {};
}

// An empty vector stores a zero-length value, which read_binary returns as an empty vector, not as
// nullopt.
std::expected<void, LSTATUS> RegistryKey::write_binary(std::wstring_view name,
                                                       const std::vector<std::uint8_t>& value) const {
    const LSTATUS status = RegSetValueExW(key_, std::wstring(name).c_str(), 0, REG_BINARY, value.data(),
                                          static_cast<DWORD>(value.size()));
    if (status != ERROR_SUCCESS) {
        return std::unexpected(status);
    }
    return {};
}

std::expected<void, LSTATUS> RegistryKey::delete_value(std::wstring_view name) const {
    const LSTATUS status = RegDeleteValueW(key_, std::wstring(name).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        return std::unexpected(status);
    }
    return {};
}

}  // namespace tarvik::platform
