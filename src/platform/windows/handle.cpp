/*
 * Builds a process attribute list that names the handles a child may inherit, and frees it with
 * the object. make() copies the handles first, because the list refers to that copy instead of
 * holding its own.
 */
#include "platform/windows/handle.hpp"

#include <utility>

namespace tarvik::platform {

std::expected<InheritedHandles, DWORD> InheritedHandles::make(std::span<const HANDLE> handles) {
    InheritedHandles list;
    list.handles_.assign(handles.begin(), handles.end());
    SIZE_T size = 0;
    // With no buffer this call fails by design and only reports the bytes needed.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    list.storage_.resize(size);
    if (!InitializeProcThreadAttributeList(list.get(), 1, 0, &size)) {
        return std::unexpected(GetLastError());
    }
    // Set before the update, so that a failure there still deletes the list, while a failed
    // initialisation above deletes nothing.
    list.initialised_ = true;
    if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list.handles_.data(),
                                   sizeof(HANDLE) * list.handles_.size(), nullptr, nullptr)) {
        return std::unexpected(GetLastError());
    }
    return list;
}

// The list holds pointers into both vectors, whose buffers move along with them.
InheritedHandles::InheritedHandles(InheritedHandles&& other) noexcept
    : handles_(std::move(other.handles_)),
      storage_(std::move(other.storage_)),
      initialised_(std::exchange(other.initialised_, false)) {}

InheritedHandles::~InheritedHandles() {
    if (initialised_) {
        DeleteProcThreadAttributeList(get());
    }
}

LPPROC_THREAD_ATTRIBUTE_LIST InheritedHandles::get() noexcept {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
}

}  // namespace tarvik::platform
