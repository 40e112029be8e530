// A screenshot of the first monitor of the display in DISPLAY (bench/capture.sh paints one with desktop-
// like content): reading the pixels, encoding the PNG, and both with the Base64 the page receives.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/base64.hpp"
#include "core/png.hpp"
#include "platform/screen_capture.hpp"

namespace {

// Copies the name first because getenv needs a terminating null, which a string_view does not
// promise. An unset variable gives nullopt, while one set to nothing gives an empty string.
std::optional<std::string> env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void BM_ReadScreen(benchmark::State& state) {
    for (auto _ : state) {
        const auto image = tarvik::platform::capture_first_monitor(env);
        if (!image) {
            // SkipWithError only marks the run as failed; the return is what leaves the timed
            // loop.
            state.SkipWithError(image.error().error.c_str());
            return;
        }
        benchmark::DoNotOptimize(image);
    }
}

void BM_EncodePng(benchmark::State& state) {
    // Captured once, before the loop, so the timing covers the encoding alone.
    const auto image = tarvik::platform::capture_first_monitor(env);
    if (!image) {
        state.SkipWithError(image.error().error.c_str());
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto png = tarvik::core::encode_png(image->width, image->height, image->data);
        bytes = png->size();
        benchmark::DoNotOptimize(png);
    }
    // Size of the PNG from the last pass, in units of 1024 bytes: 524288 bytes reports as 512.
    state.counters["png_kb"] = static_cast<double>(bytes) / 1024.0;
}

void BM_CaptureToBase64(benchmark::State& state) {
    for (auto _ : state) {
        // Captured afresh on each pass, so the time covers the capture, the encoding and the
        // Base64 step together.
        const auto image = tarvik::platform::capture_first_monitor(env);
        if (!image) {
            state.SkipWithError(image.error().error.c_str());
            return;
        }
        const auto png = tarvik::core::encode_png(image->width, image->height, image->data);
        benchmark::DoNotOptimize(tarvik::core::base64_encode(*png));
    }
}

}  // namespace

BENCHMARK(BM_ReadScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureToBase64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
