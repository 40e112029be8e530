// The voice recorder as a GStreamer pipeline: source, a 32-band spectrum for the level, Opus in WebM
// written to a temporary file that stop() reads back and removes.

#include <gst/gst.h>

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/voice_recorder.hpp"

namespace tarvik::platform {
namespace {

// Longest waits, during which start() and stop() block their caller.
constexpr GstClockTime kStartLimit = 3 * GST_SECOND;
constexpr GstClockTime kStopLimit = 5 * GST_SECOND;
// The range a web page's analyser maps to 0..255 by default, so the meter reads the same here.
constexpr double kFloorDb = -100.0;
constexpr double kCeilingDb = -30.0;

// Only for error messages. The parse hands out an error and a debug string that are ours to free,
// so the text is copied first.
std::string message_text(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    g_free(debug);
    return text;
}

// The loudest band of a spectrum message on the analyser's 0..1 scale.
double level_of(const GstStructure* spectrum) {
    const GValue* magnitudes = gst_structure_get_value(spectrum, "magnitude");
    if (magnitudes == nullptr || !GST_VALUE_HOLDS_LIST(magnitudes)) {
        return 0.0;
    }
    // The dB range is mapped linearly and clamped: -100 gives 0, -65 gives 35/70 = 0.5, and -30 or
    // louder gives 1. Bands of an unexpected type count as silence.
    double loudest = 0.0;
    for (guint i = 0; i < gst_value_list_get_size(magnitudes); ++i) {
        const GValue* band = gst_value_list_get_value(magnitudes, i);
        const double db = G_VALUE_HOLDS_FLOAT(band) ? static_cast<double>(g_value_get_float(band)) : kFloorDb;
        loudest = std::max(loudest, std::clamp((db - kFloorDb) / (kCeilingDb - kFloorDb), 0.0, 1.0));
    }
    return loudest;
}

// Holds at most one recording at a time. A null pipeline_ means idle, and the number returned by
// start() must match current_ for stop() or destroy() to act. Each way out goes through
// tear_down(), which is also what removes the temporary file.
class GstVoiceRecorder final : public VoiceRecorder {
  public:
    explicit GstVoiceRecorder(VoiceSource source) : source_(source) {}
    ~GstVoiceRecorder() override { tear_down(); }
    GstVoiceRecorder(const GstVoiceRecorder&) = delete;
    GstVoiceRecorder& operator=(const GstVoiceRecorder&) = delete;

    // Drops a recording still under way, then creates the file, builds the pipeline, waits for it
    // to start and only then watches its messages. A failure at any step cleans up and leaves the
    // recorder idle.
    std::expected<std::uint32_t, std::string> start(VoiceCallbacks callbacks) override {
        tear_down();
        if (!gst_is_initialized()) {
            gst_init(nullptr, nullptr);
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-voice-XXXXXX.webm").string();
        // The 5 is the length of ".webm", which follows the X's that mkstemps replaces in place.
        // The file now exists under a unique name, and the descriptor can go because filesink
        // opens it by name.
        const int fd = mkstemps(pattern.data(), 5);
        if (fd < 0) {
            return std::unexpected("temporary file: " + std::string(g_strerror(errno)));
        }
        close(fd);
        // Stored before the pipeline is built, so that tear_down() removes the file on the
        // failures below.
        file_ = pattern;

        const char* source = source_ == VoiceSource::TestTone
                                 ? "audiotestsrc is-live=true wave=sine freq=440 volume=0.4"
                                 : "autoaudiosrc";
        // The path stands between quotes in the pipeline description, so quotes and backslashes in
        // it have to be escaped.
        gchar* location = g_strescape(file_.c_str(), nullptr);
        // The interval is in nanoseconds: 33 ms, or about 30 level messages a second. The
        // threshold of -100 matches kFloorDb, the bottom of the meter.
        const std::string description =
            std::string(source) +
            " name=source ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! "
            "spectrum bands=32 threshold=-100 interval=33000000 post-messages=true ! audioconvert ! "
            "opusenc ! webmmux ! filesink location=\"" +
            location + "\"";
        g_free(location);
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        // The parser may return a pipeline and still set an error, so either sign counts as
        // failure.
        if (pipeline_ == nullptr || error != nullptr) {
            std::string why = error ? error->message : "cannot build the pipeline";
            g_clear_error(&error);
            tear_down();
            return std::unexpected("pipeline: " + why);
        }
        callbacks_ = std::move(callbacks);
        const GstStateChangeReturn changed = gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        // The state change can finish later on other threads, so the outcome is awaited. Only a
        // definite failure counts: a source still starting after the limit is taken as running.
        if (changed == GST_STATE_CHANGE_FAILURE ||
            gst_element_get_state(pipeline_, nullptr, nullptr, kStartLimit) == GST_STATE_CHANGE_FAILURE) {
            std::string why = "the source did not start";
            GstBus* bus = gst_element_get_bus(pipeline_);
            // No watch is installed yet, so the error is still queued on the bus and can be
            // fetched for a better text.
            if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
                why = message_text(message);
                gst_message_unref(message);
            }
            gst_object_unref(bus);
            tear_down();
            return std::unexpected("no microphone: " + why);
        }
        GstBus* bus = gst_element_get_bus(pipeline_);
        // The watch carries a bare this pointer, so it has to be removed before the recorder goes
        // away.
        watch_ = gst_bus_add_watch(bus, &GstVoiceRecorder::on_message, this);
        gst_object_unref(bus);
        // Numbers start at 1 and change only on success; after a failed start the old number finds
        // no pipeline and stop() refuses it.
        return ++current_;
    }

    std::expected<VoiceRecording, std::string> stop(std::uint32_t recording) override {
        if (pipeline_ == nullptr || recording != current_) {
            return std::unexpected("not recording");
        }
        // Removed first so that the main loop cannot take the end message awaited below; no level
        // or error callback comes after this.
        remove_watch();
        // End of stream lets the encoder and muxer write out what they hold. The wait is over once
        // the message has come through the whole pipeline, and level messages found meanwhile are
        // discarded.
        gst_element_send_event(pipeline_, gst_event_new_eos());
        GstBus* bus = gst_element_get_bus(pipeline_);
        GstMessage* end = gst_bus_timed_pop_filtered(
            bus, kStopLimit, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        gst_object_unref(bus);
        std::string failure;
        if (end == nullptr) {
            failure = "the encoder did not finish";
        } else if (GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR) {
            failure = message_text(end);
        }
        if (end != nullptr) {
            gst_message_unref(end);
        }
        // Stopping the pipeline closes the file, so the read below sees all of it. The read must
        // come before tear_down(), which deletes the file.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        std::ifstream in(file_, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        tear_down();
        if (!failure.empty()) {
            return std::unexpected(failure);
        }
        return VoiceRecording{"audio/webm;codecs=opus", std::move(bytes)};
    }

    // A late call with an older number is ignored, so it cannot end a newer recording.
    void destroy(std::uint32_t recording) override {
        if (recording == current_) {
            tear_down();
        }
    }

  private:
    // May be called in any state, even twice. The watch goes first so that no message reaches a
    // half-cleared recorder, and the pipeline must be in the NULL state before its last reference
    // is dropped.
    void tear_down() {
        remove_watch();
        if (pipeline_ != nullptr) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
            pipeline_ = nullptr;
        }
        if (!file_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(file_, ignored);
            file_.clear();
        }
        callbacks_ = {};
    }

    void remove_watch() {
        if (watch_ != 0) {
            g_source_remove(watch_);
            watch_ = 0;
        }
    }

    static gboolean on_message(GstBus* /*bus*/, GstMessage* message, gpointer data) {
        auto* self = static_cast<GstVoiceRecorder*>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
            const GstStructure* s = gst_message_get_structure(message);
            if (s != nullptr && gst_structure_has_name(s, "spectrum") && self->callbacks_.on_level) {
                self->callbacks_.on_level(level_of(s));
            }
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            const std::string text = message_text(message);
            // Copied because tear_down() clears callbacks_. The callback runs last, when the
            // recorder is idle again, so it may start a new recording; self is not touched
            // afterwards.
            const auto on_error = self->callbacks_.on_error;
            // The watch goes with the pipeline; returning FALSE lets GLib drop its source.
            self->watch_ = 0;
            self->tear_down();
            if (on_error) {
                on_error(text);
            }
            return FALSE;
        }
        return TRUE;
    }

    VoiceSource source_;
    GstElement* pipeline_ = nullptr;
    // Zero means no watch, which keeps a source from being removed twice.
    guint watch_ = 0;
    std::string file_;
    VoiceCallbacks callbacks_;
    std::uint32_t current_ = 0;
};

}  // namespace

// Touches neither GStreamer nor the audio device; both wait for the first start().
std::unique_ptr<VoiceRecorder> create_voice_recorder(VoiceSource source) {
    return std::make_unique<GstVoiceRecorder>(source);
}

}  // namespace tarvik::platform
