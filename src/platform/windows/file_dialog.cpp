/*
 * Shows the system's open-file dialog and returns the chosen path as narrow text, keeping a
 * cancelled dialog apart from a failed one.
 */
#include "platform/windows/file_dialog.hpp"

#include <commdlg.h>

#include <string>
#include <vector>

#include "platform/windows/wide.hpp"

namespace tarvik::platform {

// The zero-filled buffer starts the dialog with no file name and receives one NUL-terminated path.
FileChoice choose_existing_file(HWND owner, std::string_view title) {
    // Long paths: room for the longest a path may be with the \\?\ prefix.
    std::vector<wchar_t> chosen(32768, L'\0');
    const std::wstring wide_title = widen(title);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFile = chosen.data();
    dialog.nMaxFile = static_cast<DWORD>(chosen.size());
    dialog.lpstrTitle = wide_title.c_str();
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (GetOpenFileNameW(&dialog) != FALSE) {
        return std::optional<std::string>(narrow(chosen.data()));
    }
    // A FALSE result covers both cancelling and failure; an extended error of 0 means the user
    // cancelled.
    if (const DWORD error = CommDlgExtendedError(); error != 0) {
        return std::unexpected("file dialog failed (error " + std::to_string(error) + ")");
    }
    return std::optional<std::string>();
}

}  // namespace tarvik::platform
