#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.hpp"
#include "platform/desktop.hpp"
#include "shell/command_table.hpp"
#include "shell/task_pool.hpp"

namespace tarvik::shell {

// The text a call to a name outside the table is rejected with.
std::string not_found_text(std::string_view name);

// Routes calls to the table. Main-thread commands answer before dispatch() returns; async ones run
// on the pools and their answer is posted back to the event-loop thread before it is delivered.
// dispatch() and call() run on the event-loop thread, and a reply never leaves it: a reply holds objects
// of the web view (a script context, a COM pointer) that must be used and released on that thread, so
// the pools carry only the number under which the reply waits here.
class Dispatcher {
  public:
    using PostToMain = std::function<void(std::function<void()>)>;

    Dispatcher(std::span<const CommandSpec> table, ShellContext& context, TaskPool& workers,
               TaskPool& blocking, PostToMain post_to_main);

    // False when the name is not in the table; the reply is then left to the caller.
    bool dispatch(std::string_view name, const core::Json& args, const platform::Reply& reply);

    // dispatch(), with the not-found rejection: what both the panel and tarvik-invoke use.
    void call(std::string_view name, const core::Json& args, const platform::Reply& reply);

  private:
    std::span<const CommandSpec> table_;
    ShellContext& context_;
    TaskPool& workers_;
    TaskPool& blocking_;
    PostToMain post_to_main_;
    // Replies of async calls that have not answered yet; only the event-loop thread touches them. The
    // answers posted back hold it weakly, so an answer that comes after the dispatcher has gone is dropped.
    struct Pending {
        std::unordered_map<std::uint64_t, platform::Reply> replies;
        std::uint64_t next_id = 0;
    };
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

}  // namespace tarvik::shell
