#include "platform/permission_policy.hpp"

namespace tarvik::platform {

bool grants_permission(const PermissionRequest& request, std::string_view our_origin) {
    return request.kind == PermissionKind::UserMedia && request.page_uri.starts_with(our_origin) &&
           request.audio && !request.video && !request.display;
}

}  // namespace tarvik::platform
