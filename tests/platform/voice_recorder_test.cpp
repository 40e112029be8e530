// The GStreamer voice recorder with its test tone: a real pipeline, real encoding, levels delivered
// through the GLib main loop as the panel's event loop would.

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/voice_recorder.hpp"

namespace tarvik::platform {
namespace {

// Runs the default main context for a while, as the panel's event loop does between calls.
void pump(std::chrono::milliseconds how_long) {
    const auto until = std::chrono::steady_clock::now() + how_long;
    while (std::chrono::steady_clock::now() < until) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
}

TEST(VoiceRecorder, RecordsTheToneAsOpusInWebmAndReportsItsLevel) {
    auto recorder = create_voice_recorder(VoiceSource::TestTone);
    std::vector<double> levels;
    std::vector<std::string> errors;
    const auto started = recorder->start(
        {[&](double level) { levels.push_back(level); }, [&](const std::string& e) { errors.push_back(e); }});
    ASSERT_TRUE(started) << started.error();
    pump(std::chrono::milliseconds(700));
    const auto recording = recorder->stop(*started);
    ASSERT_TRUE(recording) << recording.error();
    EXPECT_EQ(recording->mime_type, "audio/webm;codecs=opus");
    // An EBML header naming the WebM document type, and more than a header's worth of audio.
    ASSERT_GT(recording->bytes.size(), 2000u);
    EXPECT_EQ(recording->bytes.substr(0, 4), std::string("\x1A\x45\xDF\xA3"));
    EXPECT_NE(recording->bytes.find("webm"), std::string::npos);
    EXPECT_NE(recording->bytes.find("A_OPUS"), std::string::npos);
    // About 30 levels a second; a steady tone is well above silence and never beyond full scale.
    EXPECT_GE(levels.size(), 8u);
    for (const double level : levels) {
        EXPECT_GT(level, 0.3);
        EXPECT_LE(level, 1.0);
    }
    EXPECT_TRUE(errors.empty());

    // Nothing runs any more: a second stop is refused, and no level arrives after the end.
    EXPECT_EQ(recorder->stop(*started).error(), "not recording");
    const std::size_t heard = levels.size();
    pump(std::chrono::milliseconds(150));
    EXPECT_EQ(levels.size(), heard);
}

TEST(VoiceRecorder, DestroyDropsOnlyTheRecordingItNames) {
    auto recorder = create_voice_recorder(VoiceSource::TestTone);
    int levels = 0;
    const auto first = recorder->start({[&](double) { ++levels; }, {}});
    ASSERT_TRUE(first);
    pump(std::chrono::milliseconds(200));
    recorder->destroy(*first);
    recorder->destroy(*first);
    const int heard = levels;
    pump(std::chrono::milliseconds(150));
    EXPECT_EQ(levels, heard);
    EXPECT_EQ(recorder->stop(*first).error(), "not recording");

    // A late destroy of an abandoned recording leaves the one that replaced it running.
    const auto second = recorder->start({});
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    recorder->destroy(*first);
    pump(std::chrono::milliseconds(200));
    EXPECT_TRUE(recorder->stop(*second));
}

}  // namespace
}  // namespace tarvik::platform
