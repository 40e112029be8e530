#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/autostart.hpp"

namespace tarvik::platform {

// Autostart as a value under HKCU\Software\Microsoft\Windows\CurrentVersion\Run holding the quoted
// command line. The user can switch such an entry off in the start-up list of the task manager or the
// settings, which records it under ...\Explorer\StartupApproved\Run; an entry switched off there reads as
// disabled, and enabling it again clears that mark.
class RunKeyAutostart final : public Autostart {
  public:
    RunKeyAutostart(std::wstring value_name, std::filesystem::path program, std::vector<std::wstring> args);

    std::expected<void, std::string> enable() override;
    std::expected<void, std::string> disable() override;
    std::expected<bool, std::string> is_enabled() override;

  private:
    std::wstring registered_command() const;

    std::wstring value_name_;
    std::filesystem::path program_;
    std::vector<std::wstring> args_;
};

inline constexpr std::wstring_view kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::wstring_view kStartupApprovedRunKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Whether a StartupApproved value leaves the entry on: its first byte is even (2 or 6) for on and odd
// (1, 3 or 7) for switched off; an empty value marks nothing.
bool startup_approved(std::span<const std::uint8_t> value);

}  // namespace tarvik::platform
