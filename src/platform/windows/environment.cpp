#include <windows.h>

#include "platform/environment.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {

EnvLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const std::wstring wide_name = widen(name);
        std::wstring value(256, L'\0');
        for (;;) {
            // An empty variable also reads as length 0; only the error code tells it from a missing one.
            SetLastError(ERROR_SUCCESS);
            const DWORD length =
                GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
            if (length == 0) {
                if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                    return std::nullopt;
                }
                return std::string();
            }
            if (length < value.size()) {
                value.resize(length);
                return narrow(value);
            }
            value.resize(length);
        }
    };
}

}  // namespace tarvik::platform
