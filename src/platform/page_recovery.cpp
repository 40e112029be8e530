/*
 * Chooses between reloading a crashed page and giving up on it, from a sliding window of crash
 * times.
 */
#include "platform/page_recovery.hpp"

namespace tarvik::platform {
namespace {

constexpr std::int64_t kWindowMs = 60'000;
constexpr std::size_t kMostReloadsInWindow = 3;

}  // namespace

PageCrashes::Next PageCrashes::crashed(std::int64_t now_ms) {
    // A crash exactly 60000 ms old already drops out.
    while (!recent_.empty() && now_ms - recent_.front() >= kWindowMs) {
        recent_.pop_front();
    }
    recent_.push_back(now_ms);
    return recent_.size() > kMostReloadsInWindow ? Next::ShowFallback : Next::Reload;
}

}  // namespace tarvik::platform
