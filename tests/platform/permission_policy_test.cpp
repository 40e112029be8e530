/*
 * Runs a table of permission requests through grants_permission and compares each decision with
 * the expected one. Two things decide together: what is asked for, and whether the asking address
 * lies under our origin. Either one failing is enough for a refusal.
 */
#include "platform/permission_policy.hpp"

#include <gtest/gtest.h>

namespace tarvik::platform {
namespace {

TEST(PermissionPolicy, GrantsTheMicrophoneAndPersistentStorageAloneToOurPageAlone) {
    constexpr std::string_view kOurs = "app://localhost/";
    const auto media = [](bool audio, bool video, bool display, std::string_view uri) {
        return PermissionRequest{PermissionKind::UserMedia, audio, video, display, uri};
    };
    // A mixed request is refused as a whole: microphone plus camera is not cut down to the
    // microphone. The last case sets the audio flag on a request of kind Other, which shows that
    // the flag grants nothing outside UserMedia.
    const struct {
        const char* what;
        PermissionRequest request;
        bool granted;
    } cases[] = {
        {"the microphone for our page", media(true, false, false, "app://localhost/index.html"), true},
        {"the camera", media(false, true, false, "app://localhost/index.html"), false},
        {"microphone and camera together", media(true, true, false, "app://localhost/index.html"), false},
        {"the screen", media(false, false, true, "app://localhost/index.html"), false},
        {"the screen with its sound", media(true, false, true, "app://localhost/index.html"), false},
        {"the microphone for another page", media(true, false, false, "https://example.com/"), false},
        {"a look-alike host", media(true, false, false, "app://localhost.example/"), false},
        {"no page yet", media(true, false, false, ""), false},
        {"persistent storage for our page",
         PermissionRequest{PermissionKind::PersistentStorage, false, false, false,
                           "app://localhost/index.html"},
         true},
        {"persistent storage for another page",
         PermissionRequest{PermissionKind::PersistentStorage, false, false, false, "https://example.com/"},
         false},
        {"anything else (location, notifications, ...)",
         PermissionRequest{PermissionKind::Other, true, false, false, "app://localhost/index.html"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grants_permission(c.request, kOurs), c.granted) << c.what;
    }
}

}  // namespace
}  // namespace tarvik::platform
