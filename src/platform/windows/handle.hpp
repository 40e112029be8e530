#pragma once

#include <windows.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace tarvik::platform {

// A kernel object handle closed with the object; the null and the invalid value both mean none.
struct HandleCloser {
    void operator()(HANDLE handle) const noexcept {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The attribute list that limits what a new process inherits to the handles named (the rest of our
// inheritable handles stay ours, whatever another thread has open). Pass get() in STARTUPINFOEXW with
// EXTENDED_STARTUPINFO_PRESENT; the handles themselves must be inheritable and distinct.
class InheritedHandles {
  public:
    static std::expected<InheritedHandles, DWORD> make(std::span<const HANDLE> handles);

    InheritedHandles(InheritedHandles&& other) noexcept;
    InheritedHandles& operator=(InheritedHandles&&) = delete;
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles();

    LPPROC_THREAD_ATTRIBUTE_LIST get() noexcept;

  private:
    InheritedHandles() = default;

    std::vector<HANDLE> handles_;  // the list points into this, so it lives as long
    std::vector<std::byte> storage_;
    bool initialised_ = false;
};

}  // namespace tarvik::platform
