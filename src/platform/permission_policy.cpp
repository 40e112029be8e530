/*
 * Answers a permission request by checking the page's address first and then the kind asked for.
 */
#include "platform/permission_policy.hpp"

namespace tarvik::platform {

bool grants_permission(const PermissionRequest& request, std::string_view our_origin) {
    if (!request.page_uri.starts_with(our_origin)) {
        return false;
    }
    switch (request.kind) {
        case PermissionKind::UserMedia:
            // A request for audio together with video or display is refused whole.
            return request.audio && !request.video && !request.display;
        case PermissionKind::PersistentStorage:
            return true;
        case PermissionKind::Other:
            break;
    }
    return false;
}

}  // namespace tarvik::platform
