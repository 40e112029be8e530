/*
 * Turns environment variables and command-line arguments into a DoubleInvocation, which holds
 * either an action with its options or an error text. The kSettings table drives the environment
 * pass, the flag lookup and the usage text, so a new row reaches all three. The environment is
 * applied first and flags then overwrite the same option fields. Numeric settings report bad text
 * as an error, while parse_ollama_host accepts whatever it is given and falls back to default
 * values.
 */
#include "support/model_server_double/double_config.hpp"

#include <algorithm>
#include <charconv>
#include <map>

namespace tarvik::test {

namespace {

// Strips characters found in `chars` from both ends and leaves inner ones alone; text made of
// nothing else gives an empty view. The result points into the caller's text, which must outlive
// it.
std::string_view trim(std::string_view text, std::string_view chars) {
    const std::size_t first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

std::optional<long> to_number(std::string_view text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number: "80x" stops before the end, " 5" and "+5" don't start as
    // from_chars wants, and a value too large for long sets ec.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Blank items are dropped and spaces around the others removed, so "a, ,b " gives "a" and "b".
// Spaces inside an item stay.
std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // After a trailing comma `start` equals the size, which substr still allows; the empty item
    // found there is skipped.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item =
            trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start), " ");
        if (!item.empty()) {
            items.emplace_back(item);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return items;
}

// One row per setting. `apply` is a plain function pointer, so the lambdas below can't capture
// anything and receive the options to change as an argument.
struct Setting {
    const char* flag;
    const char* env;
    const char* help;
    // Stores the value; returns an error text or empty.
    std::string (*apply)(ModelServerDoubleOptions&, const std::string&);
};

std::string set_status(int& field, const std::string& value) {
    const auto n = to_number(value);
    // Accepts 0 or 100 to 599; "99" and "600" are refused and leave the field as it was. The check
    // also comes before the narrowing to int.
    if (!n || (*n != 0 && (*n < 100 || *n > 599))) {
        return "not an HTTP status: " + value;
    }
    field = static_cast<int>(*n);
    return {};
}

std::string set_count(std::size_t& field, const std::string& value) {
    const auto n = to_number(value);
    // Negatives are refused before the cast, which would turn -1 into the largest size_t.
    if (!n || *n < 0) {
        return "not a non-negative number: " + value;
    }
    field = static_cast<std::size_t>(*n);
    return {};
}

std::string set_millis(std::chrono::milliseconds& field, const std::string& value) {
    const auto n = to_number(value);
    // Whole milliseconds only: "1.5" is refused, since parsing stops at the dot.
    if (!n || *n < 0) {
        return "not a non-negative number of milliseconds: " + value;
    }
    field = std::chrono::milliseconds(*n);
    return {};
}

// Rows are applied from the environment and printed in the usage text in this order, so the first
// bad variable in it is the one reported. Each row writes its own fields, so the order doesn't
// affect the options.
const Setting kSettings[] = {
    {"--host", "OLLAMA_HOST", "listen address host[:port] (default 127.0.0.1:11434)",
     [](ModelServerDoubleOptions& o, const std::string& v) {
         const ListenAddress address = parse_ollama_host(v);
         o.host = address.host;
         o.port = address.port;
         return std::string();
     }},
    {"--origins", "OLLAMA_ORIGINS", "comma-separated origins allowed besides the defaults; * allows all",
     [](ModelServerDoubleOptions& o, const std::string& v) {
         o.extra_origins = split_list(v);
         return std::string();
     }},
    {"--models", "TARVIK_DOUBLE_MODELS", "comma-separated installed models (default gemma3:4b,gemma2:2b)",
     [](ModelServerDoubleOptions& o, const std::string& v) {
         // Replaces the list instead of adding to it, so a flag drops the models named in the
         // environment.
         o.models = split_list(v);
         return std::string();
     }},
    {"--library", "TARVIK_DOUBLE_LIBRARY",
     "comma-separated models /api/pull finds besides the installed ones",
     [](ModelServerDoubleOptions& o, const std::string& v) {
         o.library = split_list(v);
         return std::string();
     }},
    {"--answer", "TARVIK_DOUBLE_ANSWER", "text of every answer; may be empty",
     [](ModelServerDoubleOptions& o, const std::string& v) {
         o.answer = v;
         return std::string();
     }},
    {"--echo", "TARVIK_DOUBLE_ECHO", "1: answer with the prompt or the last user message",
     [](ModelServerDoubleOptions& o, const std::string& v) {
         // Anything but an empty text, "0" or "false" switches this on, even "no" or "False".
         o.echo = !v.empty() && v != "0" && v != "false";
         return std::string();
     }},
    {"--chunk-bytes", "TARVIK_DOUBLE_CHUNK_BYTES", "bytes per network write of a stream; 0: one event each",
     [](ModelServerDoubleOptions& o, const std::string& v) { return set_count(o.chunk_bytes, v); }},
    {"--chunk-delay-ms", "TARVIK_DOUBLE_CHUNK_DELAY_MS", "pause between network writes of a stream",
     [](ModelServerDoubleOptions& o, const std::string& v) { return set_millis(o.chunk_delay, v); }},
    {"--chat-status", "TARVIK_DOUBLE_CHAT_STATUS",
     "answer /api/chat and /v1/chat/completions with this status",
     [](ModelServerDoubleOptions& o, const std::string& v) { return set_status(o.chat_status, v); }},
    {"--generate-status", "TARVIK_DOUBLE_GENERATE_STATUS", "answer /api/generate with this status",
     [](ModelServerDoubleOptions& o, const std::string& v) { return set_status(o.generate_status, v); }},
    {"--status-all", "TARVIK_DOUBLE_STATUS_ALL", "answer every request with this status",
     [](ModelServerDoubleOptions& o, const std::string& v) { return set_status(o.status_all, v); }},
    {"--done-reason", "TARVIK_DOUBLE_DONE_REASON", "finish reason of an answer: stop (default) or length",
     [](ModelServerDoubleOptions& o, const std::string& v) {
         o.done_reason = v;
         return std::string();
     }},
    {"--drop-after-bytes", "TARVIK_DOUBLE_DROP_AFTER_BYTES", "cut a stream off after this many bytes",
     [](ModelServerDoubleOptions& o, const std::string& v) { return set_count(o.drop_after_bytes, v); }},
    {"--end-early", "TARVIK_DOUBLE_END_EARLY", "1: end a streamed answer without its finish reason and [DONE]",
     [](ModelServerDoubleOptions& o, const std::string& v) {
         // Read in the same way as --echo.
         o.end_early = !v.empty() && v != "0" && v != "false";
         return std::string();
     }},
    {"--start-delay-ms", "TARVIK_DOUBLE_START_DELAY_MS", "wait this long before the port is bound",
     [](ModelServerDoubleOptions& o, const std::string& v) { return set_millis(o.start_delay, v); }},
};

}  // namespace

ListenAddress parse_ollama_host(std::string_view value) {
    // Spaces go first so that quotes behind them become the outer characters; spaces inside the
    // quotes are kept.
    std::string_view text = trim(trim(value, " \t"), "\"'");
    int default_port = 11434;
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
        const std::string_view name = text.substr(0, scheme);
        if (name == "http") {
            default_port = 80;
        } else if (name == "https") {
            default_port = 443;
        }
        text.remove_prefix(scheme + 3);
    }
    // Cuts off a path. The scheme must be gone by now, or the slashes of "://" would end the text
    // too early.
    text = text.substr(0, text.find('/'));

    std::string_view host = text;
    std::optional<std::string_view> port;
    if (text.starts_with("[")) {
        const std::size_t close = text.find(']');
        // For "[::1]:8080" the bracket closes at index 4, so the host is the three characters
        // "::1" and the port text starts at index 6.
        host = text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        if (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == ':') {
            port = text.substr(close + 2);
        }
    } else if (const std::size_t colon = text.rfind(':');
               colon != std::string_view::npos && text.find(':') == colon) {
        // Reached only with exactly one colon. A bare IPv6 address such as "::1" has more, so it
        // stays whole as the host and gets the default port.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    ListenAddress address{std::string(host), default_port};
    if (!port) {
        // Loopback is filled in only when no port was written; ":8080" keeps an empty host with
        // port 8080.
        if (address.host.empty()) {
            address.host = "127.0.0.1";
        }
        return address;
    }
    const auto n = to_number(*port);
    // A port that isn't a number from 0 to 65535, such as "70000", is ignored and the default
    // chosen above stays.
    if (n && *n >= 0 && *n <= 65535) {
        address.port = static_cast<int>(*n);
    }
    return address;
}

DoubleInvocation parse_invocation(const std::vector<std::string>& args, const EnvLookup& env) {
    DoubleInvocation invocation;
    const ListenAddress standard = parse_ollama_host("");
    invocation.options.host = standard.host;
    invocation.options.port = standard.port;
    invocation.options.log_to_stderr = true;
    // Returns a copy of the invocation, which still holds the options applied before the error.
    const auto fail = [&](std::string message) {
        invocation.action = DoubleAction::Error;
        invocation.error = std::move(message);
        return invocation;
    };

    for (const Setting& setting : kSettings) {
        // A value that is present but empty is applied too, and the numeric settings refuse it.
        // This pass comes before the arguments, so a bad variable is reported even when --help was
        // asked for.
        if (const auto value = env(setting.env)) {
            if (std::string error = setting.apply(invocation.options, *value); !error.empty()) {
                return fail(std::string(setting.env) + ": " + error);
            }
        }
    }

    std::optional<DoubleAction> command;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help and version end the parsing at once: later arguments aren't checked, but an earlier
        // bad one has already failed.
        if (arg == "-h" || arg == "--help" || arg == "help") {
            invocation.action = DoubleAction::Help;
            return invocation;
        }
        if (arg == "-v" || arg == "--version") {
            invocation.action = DoubleAction::Version;
            return invocation;
        }
        if (arg == "serve") {
            // Only noted, so that flags may stand before or after the command.
            command = DoubleAction::Serve;
            continue;
        }
        const std::size_t equals = arg.find('=');
        // Splits at the first equals sign, so "--answer=a=b" sets the text "a=b". Without one,
        // `equals` is npos and the name is the whole argument.
        const std::string name = arg.substr(0, equals);
        const auto setting = std::find_if(std::begin(kSettings), std::end(kSettings),
                                          [&](const Setting& s) { return name == s.flag; });
        if (setting == std::end(kSettings)) {
            return fail(arg.starts_with("-") ? "unknown flag: " + arg : "unknown command: " + arg);
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // Moves past the value so that the loop doesn't read it as an argument. Whatever comes
            // next is taken, even another flag or `serve`; --echo therefore needs its "1".
            value = args[++i];
        } else {
            return fail("flag needs a value: " + arg);
        }
        if (std::string error = setting->apply(invocation.options, value); !error.empty()) {
            return fail(std::string(setting->flag) + ": " + error);
        }
    }
    // Flags alone, or no arguments at all, don't start the server.
    if (!command) {
        return fail("no command given");
    }
    invocation.action = *command;
    return invocation;
}

std::string usage_text() {
    std::string text =
        "Usage: ollama serve [flags]\n"
        "\n"
        "Tarvik's test double of a local Ollama server. It speaks the server's HTTP interface on loopback:\n"
        "  GET  /, HEAD /                 \"Ollama is running\"\n"
        "  GET  /api/tags, /api/version   installed models, version\n"
        "  POST /api/generate, /api/chat  NDJSON stream unless \"stream\": false\n"
        "  POST /v1/chat/completions      server-sent events with \"stream\": true, else one JSON object\n"
        "  GET  /v1/models\n"
        "  POST /api/pull                 NDJSON progress of the stock server; the model is installed at the "
        "end\n"
        "  DELETE /api/delete             removes an installed model\n"
        "Unknown models get 404 {\"error\":\"model \\\"x\\\" not found, try pulling it first\"}; a request "
        "whose\n"
        "Origin is not allowed gets 403, as from the real server. It answers no real model: every answer\n"
        "is the configured text.\n"
        "\n"
        "Every setting is read from the environment first; a flag (--flag value or --flag=value) wins.\n"
        "\n";
    for (const Setting& s : kSettings) {
        std::string left = "  " + std::string(s.flag) + " / " + s.env;
        // Help texts line up at column 52, and a longer left part keeps two spaces:
        // --drop-after-bytes with its variable takes 53 characters and is padded to 55.
        left.resize(std::max<std::size_t>(left.size() + 2, 52), ' ');
        text += left + s.help + "\n";
    }
    text +=
        "\n"
        "Other commands: ollama --help, ollama --version.\n"
        "Each request is logged on standard error; SIGTERM or SIGINT stops the server.\n";
    return text;
}

}  // namespace tarvik::test
