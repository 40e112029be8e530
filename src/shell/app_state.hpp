#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tarvik::shell {

struct LastMove {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::chrono::steady_clock::time_point at;
};

// The backend's one shared state. Each field has its own lock, held only for one read or write and
// never together with the other or across a window or file operation.
// What the model-server supervisor last reported, for a page that loads after its event was sent.
struct ModelServerOutcome {
    enum class State { Pending, Ok, Err };
    State state = State::Pending;
    std::string message;  // the failure, for Err
};

class AppState {
  public:
    std::optional<LastMove> last_move() const {
        std::lock_guard lock(move_mutex_);
        return last_move_;
    }

    // Stores the new move and hands back the one it replaced.
    std::optional<LastMove> exchange_last_move(LastMove move) {
        std::lock_guard lock(move_mutex_);
        return std::exchange(last_move_, move);
    }

    bool visible() const {
        std::lock_guard lock(visible_mutex_);
        return visible_;
    }

    void set_visible(bool visible) {
        std::lock_guard lock(visible_mutex_);
        visible_ = visible;
    }

    ModelServerOutcome model_server() const {
        std::lock_guard lock(model_server_mutex_);
        return model_server_;
    }

    void set_model_server(ModelServerOutcome outcome) {
        std::lock_guard lock(model_server_mutex_);
        model_server_ = std::move(outcome);
    }

  private:
    mutable std::mutex move_mutex_;
    std::optional<LastMove> last_move_;
    mutable std::mutex visible_mutex_;
    bool visible_ = false;
    mutable std::mutex model_server_mutex_;
    ModelServerOutcome model_server_;
};

}  // namespace tarvik::shell
