#pragma once

// The voice memo recorder of the panel: the default microphone (or a test tone) encoded to Opus in
// WebM, with the loudness reported while it records. It lives in the backend because the web view
// here cannot record audio itself.

#include <cstdint>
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

// Calls come from the event-loop thread, and the callbacks are made there too. Each start opens a new
// recording with a new number; stop and destroy name the recording they mean, so that a late call
// about an abandoned recording cannot end the one that replaced it.
class VoiceRecorder {
  public:
    virtual ~VoiceRecorder() = default;
    // Fails with "no microphone: {why}" when the source cannot be opened, else with what failed.
    // Starting while recording first drops the running recording.
    virtual std::expected<std::uint32_t, std::string> start(VoiceCallbacks callbacks) = 0;
    // Ends the recording and hands it over; "not recording" when that one no longer runs.
    virtual std::expected<VoiceRecording, std::string> stop(std::uint32_t recording) = 0;
    // Drops the recording if it still runs; no callback is made for it afterwards.
    virtual void destroy(std::uint32_t recording) = 0;
};

std::unique_ptr<VoiceRecorder> create_voice_recorder(VoiceSource source);

}  // namespace tarvik::platform
