/*
 * Answers the page's reads and writes of the API key, preferring the secret store and falling back
 * to memory. One mutex is held through each store call, so a read never sees a half-finished
 * change.
 */
#include "shell/llm_key.hpp"

#include <iostream>

namespace tarvik::shell {
namespace {

core::Json answer(const std::string& key, bool stored) {
    core::Json json = core::Json::object();
    json["key"] = key;
    json["stored"] = stored;
    return json;
}

// The store's own error text names the service, never the secret.
void warn(const std::string& error) {
    std::cerr << "[tarvik] secret store unavailable, the API key is kept for this run only: " << error
              << '\n';
}

}  // namespace

core::Json LlmKey::get() {
    const std::scoped_lock lock(mutex_);
    // A key held here comes from a failed write, so it is newer than the store's and wins until a
    // later set() succeeds.
    if (run_only_) {
        return answer(*run_only_, false);
    }
    auto read = store_.read();
    if (!read) {
        warn(read.error());
        return answer("", false);
    }
    return answer(read->value_or(""), true);
}

core::Json LlmKey::set(const std::string& key) {
    const std::scoped_lock lock(mutex_);
    auto done = key.empty() ? store_.remove() : store_.write(key);
    if (!done) {
        warn(done.error());
        run_only_ = key.empty() ? std::nullopt : std::optional<std::string>(key);
        return answer(key, false);
    }
    run_only_.reset();
    return answer(key, true);
}

}  // namespace tarvik::shell
