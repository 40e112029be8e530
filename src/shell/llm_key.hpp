#pragma once

// The model server's API key: kept in the system's secret store, or, where no store answers, in this
// process's memory until it ends. Neither the key nor any text built from it is ever written out.

#include <mutex>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "platform/secret_store.hpp"

namespace tarvik::shell {

class LlmKey {
  public:
    explicit LlmKey(platform::SecretStore& store) : store_(store) {}

    // {"key": the key or "", "stored": false when the key lives only as long as this run}.
    core::Json get();
    // An empty key removes it. Never fails: a store that cannot be written keeps the key for this run.
    core::Json set(const std::string& key);

  private:
    platform::SecretStore& store_;
    std::mutex mutex_;
    std::optional<std::string> run_only_;
};

}  // namespace tarvik::shell
