#pragma once

// Which of the web view's permission requests the panel grants: the microphone and persistent storage
// (chats the browser must never evict when the disk runs low), to our own page alone. Kept apart from
// the window so that the rule is tested without one.

#include <string_view>

namespace tarvik::platform {

enum class PermissionKind { UserMedia, PersistentStorage, Other };

struct PermissionRequest {
    PermissionKind kind = PermissionKind::Other;
    // For UserMedia: which devices are asked for.
    bool audio = false;
    bool video = false;
    bool display = false;
    // The address of the page that asks.
    std::string_view page_uri;
};

// `our_origin` is the address prefix of the panel's own page ("app://localhost/").
bool grants_permission(const PermissionRequest& request, std::string_view our_origin);

}  // namespace tarvik::platform
