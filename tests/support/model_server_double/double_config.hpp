#pragma once

// How the `ollama` program of the double turns its environment and command line into options. The
// environment comes first so that a test can configure a program that another program spawns with the
// bare command `ollama serve`; flags win over it for a developer at a terminal.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/model_server_double/model_server_double.hpp"

namespace tarvik::test {

struct ListenAddress {
    std::string host;  // empty: every interface
    int port = 0;
};

// OLLAMA_HOST as the stock server reads it: optional quotes and scheme, host and optional port; the
// default is 127.0.0.1:11434, and a bad port falls back to the scheme's default.
ListenAddress parse_ollama_host(std::string_view value);

enum class DoubleAction { Serve, Help, Version, Error };

struct DoubleInvocation {
    DoubleAction action = DoubleAction::Help;
    std::string error;  // for DoubleAction::Error
    ModelServerDoubleOptions options;
};

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// args excludes the program name.
DoubleInvocation parse_invocation(const std::vector<std::string>& args, const EnvLookup& env);

std::string usage_text();

}  // namespace tarvik::test
