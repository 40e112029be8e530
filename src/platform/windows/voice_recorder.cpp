#include "platform/voice_recorder.hpp"

namespace tarvik::platform {

// WebView2 records in the page itself (getUserMedia and MediaRecorder), so the backend keeps no recorder;
// the page uses its own whenever the browser has MediaRecorder.
std::unique_ptr<VoiceRecorder> create_voice_recorder(VoiceSource /*source*/) {
    return nullptr;
}

}  // namespace tarvik::platform
