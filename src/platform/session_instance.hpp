#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvik::platform {

// The one panel of a user session, held for as long as the object lives.
class SessionInstance {
  public:
    virtual ~SessionInstance() = default;
    // The command lines (program name left out) of later starts in the session, on the event-loop
    // thread; what the handler answers is the exit status of that later start.
    virtual void on_later_start(std::function<int(const std::vector<std::string>& args)> handler) = 0;
};

// A start that could not find or reach the session's first panel, and so is a panel of its own: no later
// start is handed to it.
class LoneInstance final : public SessionInstance {
  public:
    void on_later_start(std::function<int(const std::vector<std::string>& args)> /*handler*/) override {}
};

// Either this start becomes the session's panel, or one already runs: it has been handed `args`, and
// the int is the exit status to end this start with. Where the session offers no way to find the
// first panel (no session bus), every start is a panel of its own.
using InstanceClaim = std::variant<std::unique_ptr<SessionInstance>, int>;
InstanceClaim claim_session_instance(std::string_view app_id, std::span<const std::string> args);

}  // namespace tarvik::platform
