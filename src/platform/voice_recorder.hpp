#pragma once

// The voice memo recorder of the panel: the default microphone (or a test tone) encoded to Opus in
// WebM, with the loudness reported while it records. It lives in the backend because the web view
// here cannot record audio itself.

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tarvik::platform {

struct VoiceRecording {
    std::string mime_type;  // "audio/webm;codecs=opus"
    std::string bytes;
};

struct VoiceCallbacks {
    // 0..1, the loudest of 32 frequency bands, about 30 times a second while recording.
    std::function<void(double level)> on_level;
    // The recording broke off (the device went away, the encoder failed); it has been torn down.
    std::function<void(const std::string& message)> on_error;
};

// Where the sound comes from: the session's default microphone, or a generated tone for tests.
enum class VoiceSource { DefaultMicrophone, TestTone };

// Calls come from the event-loop thread, and the callbacks are made there too.
class VoiceRecorder {
  public:
    virtual ~VoiceRecorder() = default;
    // Fails with "no microphone: {why}" when the source cannot be opened, else with what failed.
    // Starting while recording first drops the running recording.
    virtual std::expected<void, std::string> start(VoiceCallbacks callbacks) = 0;
    // Ends the recording and hands it over; "not recording" when none runs.
    virtual std::expected<VoiceRecording, std::string> stop() = 0;
    // Drops a running recording, if any; no callback is made afterwards.
    virtual void destroy() = 0;
};

std::unique_ptr<VoiceRecorder> create_voice_recorder(VoiceSource source);

}  // namespace tarvik::platform
