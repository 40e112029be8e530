/*
 * Runs an HTTP server that answers Ollama's native and OpenAI-style endpoints with configured,
 * repeatable text and keeps a log of the requests. A request enters Impl::handle, is logged, takes
 * its own copy of the options, passes the forced status, CORS and Host checks, and ends in a route
 * method that builds JSON and either sends it whole or passes a list of events to stream(). One
 * mutex guards the options, the log and the stop flag, which the server's threads share with the
 * public methods. start() binds before its thread listens, and stop() wakes paused streams before
 * it joins that thread.
 */
#include "support/model_server_double/model_server_double.hpp"

#include <httplib.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <variant>

namespace tarvik::test {

namespace {

// Keys in insertion order, as Go writes the fields of its structs.
using json = nlohmann::ordered_json;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char holding a UTF-8 byte can have.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

// The stock server is written in Go, whose JSON encoder escapes <, > and & and the two Unicode line
// separators; clients that search raw bodies must not depend on the characters appearing literally.
std::string go_json(const json& value) {
    // The replace handler turns bytes that are not valid UTF-8 into U+FFFD, where the default one
    // would throw. The false leaves non-ASCII characters as raw UTF-8, which the search for the
    // two separators below relies on.
    const std::string raw = value.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
                   (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
            // The separators are the bytes E2 80 A8 and E2 80 A9. The last two are skipped here,
            // and the loop's own increment passes the first.
            out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Go's time.RFC3339Nano in UTC: trailing zeros of the fraction are dropped.
std::string rfc3339_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char head[32];
    std::strftime(head, sizeof head, "%Y-%m-%dT%H:%M:%S", &parts);
    // Adding 1,000,000,000 gives ten digits and substr(1) drops the leading 1, which keeps the
    // zeros in front: 5,000,000 ns becomes "1005000000", then "005000000", and "005" after the
    // trimming. A fraction of zero trims to nothing, and the dot is then left out as well.
    std::string fraction = std::to_string(1'000'000'000L + now.tv_nsec).substr(1);
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    return std::string(head) + (fraction.empty() ? "" : "." + fraction) + "Z";
}

// 64-bit FNV-1a with the seed mixed into the starting value, so that one text gives several
// different values that stay the same from run to run. Digests and sizes are built from it.
std::uint64_t fnv1a(std::string_view text, std::uint64_t seed) {
    std::uint64_t hash = 14695981039346656037ULL ^ seed;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Model references as the stock server compares them: case-insensitive, "library/" and the default
// registry optional, and ":latest" when no tag is given.
std::string canonical_model(std::string_view name) {
    std::string out = lower(name);
    // Only the first matching prefix is removed, so the longer registry form has to be tried
    // before the shorter one. "Library/Llama3" ends up as "llama3:latest" and
    // "registry.ollama.ai/me/x:7b" as "me/x:7b".
    for (const std::string_view prefix : {"registry.ollama.ai/library/", "registry.ollama.ai/", "library/"}) {
        if (starts_with(out, prefix)) {
            out.erase(0, prefix.size());
            break;
        }
    }
    const std::size_t slash = out.rfind('/');
    const std::size_t colon = out.rfind(':');
    // A colon before the last slash belongs to a registry's port and not to a tag, so
    // "host:5000/me/x" still gets ":latest".
    if (colon == std::string::npos || (slash != std::string::npos && colon < slash)) {
        out += ":latest";
    }
    return out;
}

// Derives the whole entry from the name, so a name gives the same entry each time. "me/qwen:7b"
// has the family "qwen" and the parameter size "7B". pull() takes the size of its weights layer
// from here too, so a newly pulled model is listed with the size that its progress lines reported.
json tags_entry(const std::string& name) {
    std::string stem = name;
    std::string tag = "latest";
    if (const std::size_t colon = name.rfind(':'); colon != std::string::npos) {
        stem = name.substr(0, colon);
        tag = name.substr(colon + 1);
    }
    std::string family = stem.substr(stem.rfind('/') == std::string::npos ? 0 : stem.rfind('/') + 1);
    std::string parameter_size;
    // Only digits and dots before a final b or m count as a size: "1.5b" gives "1.5B", while
    // "latest" and "7b-instruct" leave the field empty.
    if (!tag.empty() && (tag.back() == 'b' || tag.back() == 'm') &&
        std::all_of(tag.begin(), tag.end() - 1, [](char c) { return std::isdigit(c) != 0 || c == '.'; })) {
        parameter_size = lower(tag);
        std::transform(parameter_size.begin(), parameter_size.end(), parameter_size.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    // Four hashes with different seeds, 16 hex digits each, fill the 64 characters of a SHA-256
    // digest; the 65th byte is for the terminator.
    char digest[65];
    std::snprintf(
        digest, sizeof digest, "%016llx%016llx%016llx%016llx",
        static_cast<unsigned long long>(fnv1a(name, 1)), static_cast<unsigned long long>(fnv1a(name, 2)),
        static_cast<unsigned long long>(fnv1a(name, 3)), static_cast<unsigned long long>(fnv1a(name, 4)));
    // The date is constant and the size lies between 1,000,000,000 and 4,999,999,999 bytes,
    // depending on the name alone.
    return json{{"name", name},
                {"model", name},
                {"modified_at", "2025-03-14T09:26:41.287366137Z"},
                {"size", 1'000'000'000ULL + fnv1a(name, 5) % 4'000'000'000ULL},
                {"digest", digest},
                {"details",
                 {{"parent_model", ""},
                  {"format", "gguf"},
                  {"family", family},
                  {"families", json::array({family})},
                  {"parameter_size", parameter_size},
                  {"quantization_level", "Q4_K_M"}}}};
}

// Tokens as a model emits them: each word carries the space before it.
std::vector<std::string> tokens_of(const std::string& text) {
    std::vector<std::string> tokens;
    std::string current;
    for (const char c : text) {
        // A space starts a new token only after a character that is not a space, so a run of
        // spaces stays with the word that follows: "a  b c" gives "a", "  b" and " c". No
        // character is lost, so the tokens joined together equal the text; empty text gives no
        // tokens.
        if (c == ' ' && !current.empty() && current.back() != ' ') {
            tokens.push_back(current);
            current.clear();
        }
        current += c;
    }
    if (!current.empty()) {
        tokens.push_back(current);
    }
    return tokens;
}

// Codes outside the list give the bare word "Status", which forced_message() and handle() then
// turn to lower case.
std::string reason_phrase(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Dumping the name as a JSON string puts quotes around it and escapes what is inside. When the
// message itself goes into a reply, those quotes are escaped once more.
std::string not_found_message(const std::string& model) {
    return "model " + json(model).dump() + " not found, try pulling it first";
}

// Base64 as Go's encoding/json decodes []byte fields: the standard alphabet with padding; a data-URL
// prefix is an error. Returns the offset of the first bad byte.
std::optional<std::size_t> bad_base64_at(std::string_view text) {
    // Counts the characters that matter for the length rule, padding included. Line breaks are
    // left out of the count but still move the offset that is returned.
    std::size_t significant = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (c == '=') {
            ++padding;
        } else if (padding > 0 ||
                   !(std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/')) {
            return i;
        }
        ++significant;
    }
    // A wrong length or too much padding is reported at the end of the text: "QUI" has three
    // characters and returns 3, while "QUI=" passes, as does empty text. An offset of 0 is an
    // error too, so callers must test whether there is a value and not whether it is zero.
    if (significant % 4 != 0 || padding > 2) {
        return text.size();
    }
    return std::nullopt;
}

// A complete answer, kept apart from httplib's response so that the checks can return a refusal
// without touching the response. The defaults suit the native endpoints; the /v1 ones pass their
// own content type.
struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json; charset=utf-8";
};

Reply native_error(int status, const std::string& message) {
    return {status, go_json(json{{"error", message}}), "application/json; charset=utf-8"};
}

// The trailing newline and the content type without a charset agree with the other JSON replies
// under /v1 and differ from native_error(). The param and code fields are written as null and not
// left out.
Reply openai_error(int status, const std::string& message, const std::string& type = "api_error") {
    return {status,
            go_json(json{
                {"error", {{"message", message}, {"type", type}, {"param", nullptr}, {"code", nullptr}}}}) +
                "\n",
            "application/json"};
}

// The wording for a status that the options force. Codes without a text of their own use the
// reason phrase in lower case, so 503 gives "service unavailable".
std::string forced_message(int status) {
    switch (status) {
        case 401:
            return "unauthorized";
        case 429:
            return "too many requests, please retry later";
        case 500:
            return "an internal error occurred";
        default:
            return lower(reason_phrase(status));
    }
}

// Splits "host:port", "[v6]:port" or a bare host of a Host header.
std::string host_of(std::string_view host_header) {
    // A bracketed IPv6 address loses its brackets and its port: "[::1]:11434" gives "::1". Without
    // a closing bracket everything after the opening one is kept.
    if (starts_with(host_header, "[")) {
        const std::size_t close = host_header.find(']');
        return std::string(
            host_header.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    const std::size_t colon = host_header.find(':');
    // Exactly one colon separates a port, while two or more mean a bare IPv6 address, which is
    // returned whole: "localhost:11434" gives "localhost" and "::1" stays as it is.
    if (colon != std::string_view::npos && host_header.find(':', colon + 1) == std::string_view::npos) {
        return std::string(host_header.substr(0, colon));
    }
    return std::string(host_header);
}

// Accepts four dotted decimal parts of at most 255 each. Nothing is returned for other text, which
// check_host() then treats as an IPv6 address or a name.
std::optional<std::vector<int>> ipv4_octets(const std::string& host) {
    std::vector<int> octets;
    std::size_t start = 0;
    while (start <= host.size()) {
        const std::size_t dot = host.find('.', start);
        const std::string part =
            host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // The limit of three digits keeps std::stoi within its range. Testing for an empty part
        // refuses "1..2.3" and also a trailing dot, for which the loop runs once more with start
        // equal to the size.
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit)) {
            return std::nullopt;
        }
        octets.push_back(std::stoi(part));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    if (octets.size() != 4 || std::any_of(octets.begin(), octets.end(), [](int o) { return o > 255; })) {
        return std::nullopt;
    }
    return octets;
}

// The stock server refuses requests to its loopback listener whose Host names a foreign machine (a guard
// against DNS rebinding): IP literals that are loopback, private or unspecified pass, and so do localhost,
// this machine's name and the .localhost, .local and .internal names.
enum class HostVerdict { Pass, PreflightDone, Refuse };

// An address literal that passes goes on to the routes even for OPTIONS, whereas an accepted name
// ends an OPTIONS request here with PreflightDone. An empty Host counts as an accepted name.
HostVerdict check_host(const std::string& host_header, bool is_options) {
    const std::string host = lower(host_of(host_header));
    if (const auto o = ipv4_octets(host)) {
        const int a = (*o)[0];
        const int b = (*o)[1];
        if (a == 127 || a == 10 || (a == 172 && b >= 16 && b < 32) || (a == 192 && b == 168) ||
            (a == 0 && b == 0 && (*o)[2] == 0 && (*o)[3] == 0)) {
            return HostVerdict::Pass;
        }
        return HostVerdict::Refuse;
    }
    // host_of() has already removed a port, so a colon that is left means an IPv6 literal. The
    // prefixes fc and fd together make up the unique local range fc00::/7.
    if (host.find(':') != std::string::npos) {
        const bool local =
            host == "::1" || host == "::" || starts_with(host, "fc") || starts_with(host, "fd");
        return local ? HostVerdict::Pass : HostVerdict::Refuse;
    }
    // gethostname() need not terminate a name that it cuts short; the zeroed array and the length
    // of one less keep a terminator at the end. If the call fails, the name stays empty and
    // matches only an empty host, which passes anyway.
    char own[256] = {};
    gethostname(own, sizeof own - 1);
    const bool named = host.empty() || host == "localhost" || host == lower(own) ||
                       host.ends_with(".localhost") || host.ends_with(".local") ||
                       host.ends_with(".internal");
    if (!named) {
        return HostVerdict::Refuse;
    }
    return is_options ? HostVerdict::PreflightDone : HostVerdict::Pass;
}

std::vector<std::string> allowed_origins(const std::vector<std::string>& extra) {
    std::vector<std::string> origins = extra;
    for (const std::string host : {"localhost", "127.0.0.1", "0.0.0.0"}) {
        origins.push_back("http://" + host);
        origins.push_back("https://" + host);
        origins.push_back("http://" + host + ":*");
        origins.push_back("https://" + host + ":*");
    }
    for (const char* scheme : {"app://*", "file://*", "tauri://*", "vscode-webview://*", "vscode-file://*"}) {
        origins.emplace_back(scheme);
    }
    return origins;
}

// gin-contrib/cors with wildcards: one '*' per entry, matched as prefix and suffix.
bool origin_matches(const std::string& pattern, const std::string& origin) {
    const std::size_t star = pattern.find('*');
    if (star == std::string::npos) {
        return pattern == origin;
    }
    const std::string prefix = pattern.substr(0, star);
    const std::string suffix = pattern.substr(star + 1);
    // The length test stops prefix and suffix from sharing characters: "aba" begins and ends as
    // the pattern "ab*ba" asks, but has 3 characters where 4 are needed. The star may stand for
    // nothing at all, and a second star would be compared literally.
    return origin.size() >= prefix.size() + suffix.size() && starts_with(origin, prefix) &&
           origin.ends_with(suffix);
}

// The preflight answer sends this list as it stands, whatever headers the client asks for.
constexpr const char* kAllowHeaders =
    "Authorization,Content-Type,User-Agent,Accept,X-Requested-With,Openai-Beta,X-Stainless-Arch,"
    "X-Stainless-Async,X-Stainless-Custom-Poll-Interval,X-Stainless-Helper-Method,X-Stainless-Lang,"
    "X-Stainless-Os,X-Stainless-Package-Version,X-Stainless-Poll-Helper,X-Stainless-Retry-Count,"
    "X-Stainless-Runtime,X-Stainless-Runtime-Version,X-Stainless-Timeout";
constexpr const char* kAllowMethods = "GET,POST,PUT,PATCH,DELETE,HEAD,OPTIONS";

// The durations are constants, so replies repeat exactly and only the two token counts vary. The
// total is a little above the 403,703,480 that the three parts add up to; keep it so when changing
// one of them.
struct Timings {
    json fields(std::size_t prompt_tokens, std::size_t eval_tokens) const {
        return json{{"total_duration", 412'345'678},      {"load_duration", 12'345'678},
                    {"prompt_eval_count", prompt_tokens}, {"prompt_eval_duration", 45'678'901},
                    {"eval_count", eval_tokens},          {"eval_duration", 345'678'901}};
    }
};

// Never below 1, so an empty prompt still counts as one token.
std::size_t word_count(const std::string& text) {
    return std::max<std::size_t>(1, tokens_of(text).size());
}

// Content is a plain string or an array of typed parts. The text parts are joined without a
// separator and others, such as images, are skipped; null, a number or an object gives an empty
// string.
std::string text_of_content(const json& content) {
    if (content.is_string()) {
        return content.get<std::string>();
    }
    std::string text;
    if (content.is_array()) {
        for (const json& part : content) {
            // The contains() test has to come before the access, because operator[] on a const
            // json object has undefined behaviour for a missing key.
            if (part.is_object() && part.value("type", "") == "text" && part.contains("text") &&
                part["text"].is_string()) {
                text += part["text"].get<std::string>();
            }
        }
    }
    return text;
}

}  // namespace

// Names are compared without regard to case and the first match in logged order wins. A missing
// header gives the same empty string as one with an empty value.
std::string RecordedRequest::header(std::string_view name) const {
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers) {
        if (lower(key) == wanted) {
            return value;
        }
    }
    return {};
}

// What the thread that owns the double shares with the server's threads. The mutex guards options,
// log and stopping. bound_port and running are used without it, by the public methods only, so
// start() and stop() must not be called from two threads at once.
struct ModelServerDouble::Impl {
    explicit Impl(ModelServerDoubleOptions o) : options(std::move(o)) {}

    mutable std::mutex mutex;
    ModelServerDoubleOptions options;
    std::vector<RecordedRequest> log;
    // Paused streams wait on this. stop() sets stopping under the mutex and only then notifies, so
    // a stream cannot miss the wake-up between its test of the flag and its wait.
    std::condition_variable stop_signal;
    bool stopping = false;

    httplib::Server server;
    std::thread thread;
    int bound_port = 0;
    bool running = false;

    // Copying under the lock lets a request work with one consistent set of options, even if
    // set_options(), a pull or a delete changes them in the meantime.
    ModelServerDoubleOptions snapshot() const {
        std::lock_guard lock(mutex);
        return options;
    }

    // Waits between network writes; false when the server is being stopped.
    bool pause(std::chrono::milliseconds delay) {
        // The wait releases the mutex while it sleeps, so a slow stream does not hold up other
        // requests. With a delay of zero only the flag is read, which is how a stream without
        // pauses still notices a stop.
        std::unique_lock lock(mutex);
        if (delay.count() > 0) {
            stop_signal.wait_for(lock, delay, [this] { return stopping; });
        }
        return !stopping;
    }

    void record(const httplib::Request& req) {
        RecordedRequest entry{req.method, req.path, req.body, {}};
        for (const auto& [key, value] : req.headers) {
            // httplib adds these four entries to the headers itself; leaving them out keeps the
            // log to what the client sent.
            if (key != "REMOTE_ADDR" && key != "REMOTE_PORT" && key != "LOCAL_ADDR" && key != "LOCAL_PORT") {
                entry.headers.emplace_back(key, value);
            }
        }
        // The entry is complete before the lock is taken, so copying a large body does not make
        // other threads wait.
        std::lock_guard lock(mutex);
        log.push_back(std::move(entry));
    }

    // Works on the options it is given and takes no lock. That lets it serve a request's snapshot
    // as well as the live options in pull(), whose install step already holds the mutex; locking
    // here would deadlock there.
    bool model_installed(const ModelServerDoubleOptions& o, const std::string& model) const {
        const std::string wanted = canonical_model(model);
        return std::any_of(o.models.begin(), o.models.end(),
                           [&](const std::string& m) { return canonical_model(m) == wanted; });
    }

    void send(httplib::Response& res, const Reply& reply) {
        res.status = reply.status;
        res.set_content(reply.body, reply.content_type.c_str());
    }

    // Writes the events of a streamed body, regrouped into network writes of chunk_bytes each; every
    // write becomes one HTTP chunk and leaves the process at once (TCP_NODELAY).
    // `finished` runs once the last write has left, so a client that hangs up early never sees its effect.
    void stream(httplib::Response& res, const char* content_type, std::vector<std::string> events,
                const ModelServerDoubleOptions& o, std::function<void()> finished = {}) {
        std::vector<std::string> writes;
        // With 0 each event is one write. Otherwise the events are joined and cut by size alone,
        // so a write can end inside a JSON line or a UTF-8 character: 10 bytes in chunks of 4
        // leave as 4, 4 and 2.
        if (o.chunk_bytes == 0) {
            writes = std::move(events);
        } else {
            std::string all;
            for (const std::string& e : events) {
                all += e;
            }
            for (std::size_t at = 0; at < all.size(); at += o.chunk_bytes) {
                writes.push_back(all.substr(at, o.chunk_bytes));
            }
        }
        res.status = 200;
        // httplib calls the provider after the route method has returned, so writes, delay, limit
        // and callback are moved or copied into it; a reference to the request's options would
        // dangle by then.
        res.set_chunked_content_provider(
            content_type, [this, writes = std::move(writes), delay = o.chunk_delay, drop = o.drop_after_bytes,
                           finished = std::move(finished)](std::size_t, httplib::DataSink& sink) {
                std::size_t sent = 0;
                for (std::size_t i = 0; i < writes.size(); ++i) {
                    // There is no delay before the first write, so n writes take n - 1 delays.
                    // Returning false on a stop leaves the response unfinished and lets the
                    // server's thread end.
                    if (i > 0 && !pause(delay)) {
                        return false;
                    }
                    std::string_view piece = writes[i];
                    // The limit counts body bytes over the whole response. With a limit of 10 and
                    // writes of 4, the third one is cut to 2 bytes. Because sent stays below the
                    // limit, the subtraction cannot wrap. A body of exactly 10 bytes is cut off as
                    // well, after its last byte; 0 turns the limit off.
                    if (drop > 0 && sent + piece.size() >= drop) {
                        piece = piece.substr(0, drop - sent);
                        if (!piece.empty()) {
                            sink.write(piece.data(), piece.size());
                        }
                        return false;  // closes the connection without the last chunk
                    }
                    // A failed write, for instance after the client has hung up, leaves here and
                    // so skips the callback.
                    if (!sink.write(piece.data(), piece.size())) {
                        return false;
                    }
                    sent += piece.size();
                }
                // This has to precede done(), which sends the closing chunk: a client that reads a
                // pull to its end and then lists the models finds the new one there.
                if (finished) {
                    finished();
                }
                sink.done();
                return true;
            });
    }

    // Returns the refusal, or nothing once body holds an object with a non-empty string under
    // "model", which is why generate() and chat() read the model without checking it again. After
    // a refusal the content of body must not be used.
    std::optional<Reply> parse_native(const httplib::Request& req, json& body) {
        if (req.body.empty()) {
            return native_error(400, "missing request body");
        }
        // The false turns off exceptions, so a syntax error gives a discarded value, which has to
        // be ruled out before the type is looked at.
        body = json::parse(req.body, nullptr, false);
        if (body.is_discarded()) {
            return native_error(400, "invalid character in request body: not valid JSON");
        }
        if (!body.is_object()) {
            return native_error(400, "json: cannot unmarshal " + std::string(body.type_name()) +
                                         " into Go value of type api.Request");
        }
        if (!body.contains("model") || !body["model"].is_string() ||
            body["model"].get<std::string>().empty()) {
            return native_error(400, "model is required");
        }
        return std::nullopt;
    }

    // A missing or non-boolean value means streaming; only an explicit false gives a single reply.
    static bool wants_stream(const json& body) {
        return !body.contains("stream") || !body["stream"].is_boolean() || body["stream"].get<bool>();
    }

    // A value that is not an array, null included, counts as no images. Inside an array each entry
    // must be a base64 string; whether the bytes form an image is not looked at.
    static std::optional<Reply> check_images(const json& images) {
        if (!images.is_array()) {
            return std::nullopt;
        }
        for (const json& image : images) {
            if (!image.is_string()) {
                return native_error(400, "json: cannot unmarshal image into Go value of type api.ImageData");
            }
            if (const auto at = bad_base64_at(image.get<std::string>())) {
                return native_error(400, "illegal base64 data at input byte " + std::to_string(*at));
            }
        }
        return std::nullopt;
    }

    void generate(const httplib::Request& req, httplib::Response& res, const ModelServerDoubleOptions& o) {
        json body;
        if (auto error = parse_native(req, body)) {
            return send(res, *error);
        }
        const std::string model = body["model"].get<std::string>();
        // The order of these steps decides which answer a test gets: a malformed body is refused
        // before a forced status applies, and neither a forced status nor a raw body needs the
        // model to be installed.
        if (o.generate_status != 0) {
            const int s = o.generate_status;
            return send(res, native_error(s, s == 404 ? not_found_message(model) : forced_message(s)));
        }
        if (!o.generate_raw_body.empty()) {
            // Goes out exactly as configured, whatever the request says about streaming, so it
            // need not be valid JSON.
            return send(res, {200, o.generate_raw_body, "application/json; charset=utf-8"});
        }
        if (!model_installed(o, model)) {
            return send(res, native_error(404, not_found_message(model)));
        }
        if (body.contains("images")) {
            if (auto error = check_images(body["images"])) {
                return send(res, *error);
            }
        }
        const std::string prompt = body.value("prompt", "");
        // These fields come first in every object because ordered_json keeps the order of
        // insertion. A later update() replaces created_at in its place and adds new keys at the
        // end.
        const json head{{"model", model}, {"created_at", rfc3339_now()}};
        if (prompt.empty() && !body.contains("images")) {
            // An empty prompt only loads the model.
            json loaded = head;
            loaded.update(json{{"response", ""}, {"done", true}, {"done_reason", "load"}});
            return send(res, {200, go_json(loaded)});
        }
        const std::string text = o.echo ? prompt : o.answer;
        const std::vector<std::string> tokens = tokens_of(text);
        // The closing object of both modes. A single reply puts the whole text into it, while a
        // stream leaves its response empty and carries the text in the pieces before it.
        json last = head;
        last.update(json{{"response", ""}, {"done", true}, {"done_reason", o.done_reason}});
        last["context"] = json::array({1, 2, 3});
        last.update(Timings{}.fields(word_count(prompt), tokens.size()));
        if (!wants_stream(body)) {
            last["response"] = text;
            return send(res, {200, go_json(last)});
        }
        // All events are built before the first one is sent, so their created_at values lie close
        // together and do not show the delay between chunks.
        std::vector<std::string> events;
        for (const std::string& token : tokens) {
            json piece = head;
            piece.update(json{{"created_at", rfc3339_now()}, {"response", token}, {"done", false}});
            events.push_back(go_json(piece) + "\n");
        }
        last["created_at"] = rfc3339_now();
        events.push_back(go_json(last) + "\n");
        stream(res, "application/x-ndjson", std::move(events), o);
    }

    void chat(const httplib::Request& req, httplib::Response& res, const ModelServerDoubleOptions& o) {
        json body;
        if (auto error = parse_native(req, body)) {
            return send(res, *error);
        }
        const std::string model = body["model"].get<std::string>();
        if (o.chat_status != 0) {
            const int s = o.chat_status;
            return send(res, native_error(s, s == 404 ? not_found_message(model) : forced_message(s)));
        }
        if (!model_installed(o, model)) {
            return send(res, native_error(404, not_found_message(model)));
        }
        // A missing list becomes an empty one, which only loads the model. A list given as null is
        // kept as null and refused, since it is not an array.
        const json messages = body.value("messages", json::array());
        if (!messages.is_array()) {
            return send(res, native_error(
                                 400, "json: cannot unmarshal messages into Go value of type []api.Message"));
        }
        std::string last_user;
        std::string prompt_text;
        for (const json& m : messages) {
            if (!m.is_object()) {
                return send(
                    res,
                    native_error(400, "json: cannot unmarshal message into Go value of type api.Message"));
            }
            if (m.contains("images")) {
                if (auto error = check_images(m["images"])) {
                    return send(res, *error);
                }
            }
            const std::string content = m.contains("content") ? text_of_content(m["content"]) : "";
            // Text from every role counts towards the prompt tokens, while an echo returns only
            // the latest user message: after "Hi", an assistant's "Hello" and "Bye", the echo is
            // "Bye".
            prompt_text += content + " ";
            if (m.value("role", "") == "user") {
                last_user = content;
            }
        }
        const json head{{"model", model}, {"created_at", rfc3339_now()}};
        if (messages.empty()) {
            json loaded = head;
            loaded.update(json{{"message", {{"role", "assistant"}, {"content", ""}}},
                               {"done_reason", "load"},
                               {"done", true}});
            return send(res, {200, go_json(loaded)});
        }
        const std::string text = o.echo ? last_user : o.answer;
        const std::vector<std::string> tokens = tokens_of(text);
        json last = head;
        last.update(json{{"message", {{"role", "assistant"}, {"content", ""}}},
                         {"done_reason", o.done_reason},
                         {"done", true}});
        last.update(Timings{}.fields(word_count(prompt_text), tokens.size()));
        if (!wants_stream(body)) {
            last["message"]["content"] = text;
            return send(res, {200, go_json(last)});
        }
        std::vector<std::string> events;
        for (const std::string& token : tokens) {
            json piece = head;
            piece.update(json{{"created_at", rfc3339_now()},
                              {"message", {{"role", "assistant"}, {"content", token}}},
                              {"done", false}});
            events.push_back(go_json(piece) + "\n");
        }
        last["created_at"] = rfc3339_now();
        events.push_back(go_json(last) + "\n");
        stream(res, "application/x-ndjson", std::move(events), o);
    }

    void chat_completions(const httplib::Request& req, httplib::Response& res,
                          const ModelServerDoubleOptions& o) {
        const json body = json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            return send(res, openai_error(400, req.body.empty() ? "EOF" : "invalid character in request body",
                                          "invalid_request_error"));
        }
        // The checks run in a different order from the native endpoints: messages and images are
        // judged before a forced status applies, and the model's name only after it. A missing or
        // empty list is an error here and does not load the model.
        const json messages = body.value("messages", json::array());
        if (!messages.is_array() || messages.empty()) {
            return send(res, openai_error(400, "[] is too short - 'messages'", "invalid_request_error"));
        }
        std::string last_user;
        std::string prompt_text;
        for (const json& m : messages) {
            // An entry that is not an object counts as an empty message, where chat() would refuse
            // the request.
            const json content = m.is_object() ? m.value("content", json()) : json();
            if (content.is_array()) {
                for (const json& part : content) {
                    if (!part.is_object() || part.value("type", "") != "image_url") {
                        continue;
                    }
                    // Images travel as base64 data URLs; anything else is refused before the model runs.
                    const json& image = part.contains("image_url") ? part["image_url"] : json();
                    // Takes both an object with a url inside and a bare string. Other forms leave
                    // the url empty, which the test below refuses.
                    const std::string url = image.is_object()   ? image.value("url", "")
                                            : image.is_string() ? image.get<std::string>()
                                                                : "";
                    // Position of the whole ";base64," marker, whose 8 characters are skipped to
                    // reach the data: in "data:image/png;base64,QUI=" it is 14 and the data starts
                    // at 22. The test for npos must come before the addition, because npos + 8
                    // wraps round to 7.
                    const std::size_t comma = url.find(";base64,");
                    if (!starts_with(url, "data:") || comma == std::string::npos ||
                        bad_base64_at(std::string_view(url).substr(comma + 8))) {
                        return send(res, openai_error(400, "invalid image input", "invalid_request_error"));
                    }
                }
            }
            const std::string text = text_of_content(content);
            prompt_text += text + " ";
            if (m.is_object() && m.value("role", "") == "user") {
                last_user = text;
            }
        }
        const std::string model =
            body.contains("model") && body["model"].is_string() ? body["model"].get<std::string>() : "";
        if (o.chat_status != 0) {
            const int s = o.chat_status;
            return send(res, openai_error(s, s == 404 ? not_found_message(model) : forced_message(s)));
        }
        if (model.empty()) {
            return send(res, openai_error(400, "model is required"));
        }
        if (!model_installed(o, model)) {
            return send(res, openai_error(404, not_found_message(model)));
        }
        // The number runs from 0 to 998, so two replies can carry the same id. Within one reply
        // all chunks share it.
        const std::string id = "chatcmpl-" + std::to_string(std::random_device{}() % 999);
        const std::string text = o.echo ? last_user : o.answer;
        const std::vector<std::string> tokens = tokens_of(text);
        const auto created = static_cast<std::int64_t>(std::time(nullptr));
        // The reverse of wants_stream(): only an explicit true streams here.
        const bool streamed =
            body.contains("stream") && body["stream"].is_boolean() && body["stream"].get<bool>();
        if (!streamed) {
            const std::size_t prompt_tokens = word_count(prompt_text);
            const json completion{
                {"id", id},
                {"object", "chat.completion"},
                {"created", created},
                {"model", model},
                {"system_fingerprint", "fp_ollama"},
                {"choices", json::array({{{"index", 0},
                                          {"message", {{"role", "assistant"}, {"content", text}}},
                                          {"finish_reason", o.done_reason}}})},
                {"usage",
                 {{"prompt_tokens", prompt_tokens},
                  {"completion_tokens", tokens.size()},
                  {"total_tokens", prompt_tokens + tokens.size()}}}};
            return send(res, {200, go_json(completion) + "\n", "application/json"});
        }
        // Builds one server-sent event, a data line followed by a blank line. Capturing by
        // reference works because the chunks are all built before this method returns.
        const auto chunk = [&](const std::string& content, const json& finish_reason) {
            const json value{
                {"id", id},
                {"object", "chat.completion.chunk"},
                {"created", created},
                {"model", model},
                {"system_fingerprint", "fp_ollama"},
                {"choices", json::array({{{"index", 0},
                                          {"delta", {{"role", "assistant"}, {"content", content}}},
                                          {"finish_reason", finish_reason}}})}};
            return "data: " + go_json(value) + "\n\n";
        };
        std::vector<std::string> events;
        for (const std::string& token : tokens) {
            events.push_back(chunk(token, nullptr));
        }
        // Without these two events the HTTP body still ends properly, but no chunk has given a
        // finish_reason. drop_after_bytes differs in that it breaks off the HTTP response itself.
        if (!o.end_early) {
            events.push_back(chunk("", o.done_reason));
            events.push_back("data: [DONE]\n\n");
        }
        stream(res, "text/event-stream", std::move(events), o);
    }

    // The body of /api/pull and /api/delete as a JSON object, or the stock server's refusal of it.
    static std::variant<json, Reply> request_object(const httplib::Request& req, const char* go_type) {
        // Unlike parse_native() this leaves the model unchecked, because pull() and remove() also
        // accept it under another key.
        if (req.body.empty()) {
            return native_error(400, "missing request body");
        }
        json body = json::parse(req.body, nullptr, false);
        if (body.is_discarded()) {
            return native_error(400, "invalid character in request body: not valid JSON");
        }
        if (!body.is_object()) {
            return native_error(400, "json: cannot unmarshal " + std::string(body.type_name()) +
                                         " into Go value of type " + go_type);
        }
        return body;
    }

    // The model under "model", or under its older key "name".
    static std::string model_of(const json& body) {
        // "model" wins if both are given; an empty or non-string value there falls through to
        // "name". If neither is usable, the empty result is refused by valid_model_name().
        for (const char* key : {"model", "name"}) {
            if (body.contains(key) && body[key].is_string() && !body[key].get<std::string>().empty()) {
                return body[key].get<std::string>();
            }
        }
        return {};
    }

    // Refusing an empty name here spares the callers a separate test for a missing key. "me/x:7b"
    // passes, while "-x" and "a b" do not.
    static bool valid_model_name(const std::string& name) {
        return !name.empty() && name.size() <= 350 &&
               std::isalnum(static_cast<unsigned char>(name[0])) != 0 &&
               std::all_of(name.begin(), name.end(), [](unsigned char c) {
                   return std::isalnum(c) != 0 || c == '.' || c == '_' || c == '-' || c == ':' || c == '/';
               });
    }

    void pull(const httplib::Request& req, httplib::Response& res, const ModelServerDoubleOptions& o) {
        auto parsed = request_object(req, "api.PullRequest");
        if (const Reply* error = std::get_if<Reply>(&parsed)) {
            return send(res, *error);
        }
        const json& body = std::get<json>(parsed);
        const std::string name = model_of(body);
        if (!valid_model_name(name)) {
            return send(res, native_error(400, "invalid model name"));
        }
        // A pull succeeds for a model that is installed already or listed in library. This decides
        // both the progress lines and whether the install step does anything.
        const bool known = model_installed(o, name) ||
                           std::any_of(o.library.begin(), o.library.end(), [&](const std::string& m) {
                               return canonical_model(m) == canonical_model(name);
                           });
        // The stock server's progress lines: the manifest, each layer with its short digest and byte
        // counts (zero counts left out, as Go's omitempty does), then the closing steps.
        std::vector<json> lines{json{{"status", "pulling manifest"}}};
        // The error follows the manifest line as the last one: a streaming client reads both under
        // status 200, while a single reply carries the error alone with 500.
        if (!known) {
            lines.push_back(json{{"error", "pull model manifest: file does not exist"}});
        } else {
            const bool present = model_installed(o, name);
            const std::uint64_t weights = tags_entry(name)["size"].get<std::uint64_t>();
            const std::pair<const char*, std::uint64_t> layers[] = {
                {"model", weights}, {"template", 1'429}, {"license", 8'433}, {"params", 77}};
            for (const auto& [kind, total] : layers) {
                char digest[65];
                // The layer's kind and the seeds 6 to 9 give each layer a digest of its own, apart
                // from the model digest in tags_entry(), which uses 1 to 4.
                std::snprintf(digest, sizeof digest, "%016llx%016llx%016llx%016llx",
                              static_cast<unsigned long long>(fnv1a(name + kind, 6)),
                              static_cast<unsigned long long>(fnv1a(name + kind, 7)),
                              static_cast<unsigned long long>(fnv1a(name + kind, 8)),
                              static_cast<unsigned long long>(fnv1a(name + kind, 9)));
                // A model that is present gets one line for each layer, already complete.
                // Otherwise a small layer gets two, at 0 and at its total, and the weights get
                // nine, in eighths: for 2,000,000,000 bytes they go 0, 250,000,000, 500,000,000
                // and so on.
                const std::uint64_t steps = present || total < 1'000'000 ? 1 : 8;
                for (std::uint64_t step = present ? steps : 0; step <= steps; ++step) {
                    json line{{"status", "pulling " + std::string(digest, 12)},
                              {"digest", "sha256:" + std::string(digest)},
                              {"total", total}};
                    // Multiplying before dividing makes the last step come out at exactly the
                    // total. Totals stay below 5,000,000,000, so the product by 8 is far from the
                    // 64-bit limit.
                    const std::uint64_t completed = total * step / steps;
                    if (completed > 0) {
                        line["completed"] = completed;
                    }
                    lines.push_back(std::move(line));
                }
            }
            for (const char* status : {"verifying sha256 digest", "writing manifest", "success"}) {
                lines.push_back(json{{"status", status}});
            }
        }
        // Holds its values by copy because a streamed pull runs it after this method has returned.
        // It looks at the live options again under the lock, since another request may have
        // installed the model after the snapshot was taken, and a second entry would then be
        // listed twice.
        const auto install = [this, name, known] {
            if (!known) {
                return;
            }
            std::lock_guard lock(mutex);
            if (!model_installed(options, name)) {
                options.models.push_back(name);
            }
        };
        if (!wants_stream(body)) {
            // Without a stream the server answers once: the last status, or the error with 500.
            install();
            return send(res, {known ? 200 : 500, go_json(lines.back())});
        }
        std::vector<std::string> events;
        for (const json& line : lines) {
            events.push_back(go_json(line) + "\n");
        }
        stream(res, "application/x-ndjson", std::move(events), o, install);
    }

    void remove(const httplib::Request& req, httplib::Response& res) {
        auto parsed = request_object(req, "api.DeleteRequest");
        if (const Reply* error = std::get_if<Reply>(&parsed)) {
            return send(res, *error);
        }
        const std::string name = model_of(std::get<json>(parsed));
        if (!valid_model_name(name)) {
            return send(res, native_error(400, "name " + json(name).dump() + " is invalid"));
        }
        // Held from the search to the erase, because a pull that adds a model in between could
        // invalidate the iterator. The change goes to the live options, so requests already
        // running still see the model in their snapshots.
        std::lock_guard lock(mutex);
        const auto at = std::find_if(options.models.begin(), options.models.end(), [&](const std::string& m) {
            return canonical_model(m) == canonical_model(name);
        });
        if (at == options.models.end()) {
            res.status = 404;
            res.set_content(go_json(json{{"error", "model '" + name + "' not found"}}),
                            "application/json; charset=utf-8");
            return;
        }
        options.models.erase(at);
        res.status = 200;
    }

    // Names go out as configured and not in canonical form, so "llama3" is listed without
    // ":latest".
    void models_list(httplib::Response& res, const ModelServerDoubleOptions& o) {
        json data = json::array();
        for (const std::string& m : o.models) {
            data.push_back(
                {{"id", m}, {"object", "model"}, {"created", 1741944401}, {"owned_by", "library"}});
        }
        send(res, {200, go_json(json{{"object", "list"}, {"data", data}}) + "\n", "application/json"});
    }

    // One entry point for every method and path, in the order of the stock server's middleware:
    // CORS, then the Host guard, then the routes.
    void handle(const httplib::Request& req, httplib::Response& res) {
        // Logging comes before any check, so requests that are refused below are in the log as
        // well.
        record(req);
        const ModelServerDoubleOptions o = snapshot();
        // Takes precedence over the CORS and Host checks too, so the reply has no CORS headers. A
        // forced 503 has the body "503 service unavailable".
        if (o.status_all != 0) {
            const std::string text =
                o.status_all == 404 ? "404 page not found"
                                    : std::to_string(o.status_all) + " " + lower(reason_phrase(o.status_all));
            return send(res, {o.status_all, text, "text/plain; charset=utf-8"});
        }

        const bool is_options = req.method == "OPTIONS";
        const std::string origin = req.get_header_value("Origin");
        const std::string host_header = req.get_header_value("Host");
        // An Origin equal to this server's own Host is not cross-origin and skips the CORS step,
        // as does a request without one. Both schemes are compared because the Host header names
        // none.
        if (!origin.empty() && origin != "http://" + host_header && origin != "https://" + host_header) {
            const std::vector<std::string> allowed = allowed_origins(o.extra_origins);
            const bool all = std::find(allowed.begin(), allowed.end(), "*") != allowed.end();
            if (!all && std::none_of(allowed.begin(), allowed.end(),
                                     [&](const std::string& p) { return origin_matches(p, origin); })) {
                res.status = 403;  // an empty body, as gin's AbortWithStatus leaves it
                return;
            }
            res.set_header("Access-Control-Allow-Origin", all ? "*" : origin.c_str());
            if (is_options) {
                res.set_header("Access-Control-Allow-Methods", kAllowMethods);
                res.set_header("Access-Control-Allow-Headers", kAllowHeaders);
                res.set_header("Access-Control-Max-Age", "43200");
                // httplib's set_header() adds to a multimap and does not replace, so all three
                // Vary values are sent.
                res.set_header("Vary", "Origin");
                res.set_header("Vary", "Access-Control-Request-Method");
                res.set_header("Vary", "Access-Control-Request-Headers");
                res.status = 204;
                return;
            }
            res.set_header("Vary", "Origin");
        }

        // Only a loopback listener has this guard; one on every interface accepts any Host.
        // Preflights with a permitted foreign origin were answered above and do not get this far.
        if (o.host == "127.0.0.1" || o.host == "localhost" || o.host == "::1") {
            switch (check_host(host_header, is_options)) {
                case HostVerdict::Refuse:
                    res.status = 403;
                    return;
                case HostVerdict::PreflightDone:
                    res.status = 204;
                    return;
                case HostVerdict::Pass:
                    break;
            }
        }

        const std::string& path = req.path;
        // HEAD gets here because httplib passes it to the Get handlers. /v1/models tests for GET
        // alone, so HEAD is answered with 405 there.
        const bool get = req.method == "GET" || req.method == "HEAD";
        const bool post = req.method == "POST";
        if (path == "/" && get) {
            return send(res, {200, "Ollama is running", "text/plain; charset=utf-8"});
        }
        if (path == "/api/version" && get) {
            return send(res, {200, go_json(json{{"version", "0.0.0"}})});
        }
        if (path == "/api/tags" && get) {
            json models = json::array();
            for (const std::string& m : o.models) {
                models.push_back(tags_entry(m));
            }
            return send(res, {200, go_json(json{{"models", models}})});
        }
        if (path == "/v1/models" && req.method == "GET") {
            return models_list(res, o);
        }
        if (path == "/api/generate" && post) {
            return generate(req, res, o);
        }
        if (path == "/api/chat" && post) {
            return chat(req, res, o);
        }
        if (path == "/v1/chat/completions" && post) {
            return chat_completions(req, res, o);
        }
        if (path == "/api/pull" && post) {
            return pull(req, res, o);
        }
        if (path == "/api/delete" && req.method == "DELETE") {
            return remove(req, res);
        }
        // A listed path with the wrong method gets 405 and an unlisted one 404, so a route added
        // above has to be added here too.
        const bool known = path == "/" || path == "/api/version" || path == "/api/tags" ||
                           path == "/v1/models" || path == "/api/generate" || path == "/api/chat" ||
                           path == "/v1/chat/completions" || path == "/api/pull" || path == "/api/delete";
        if (known) {
            return send(res, {405, "405 method not allowed", "text/plain"});
        }
        send(res, {404, "404 page not found", "text/plain"});
    }
};

ModelServerDouble::ModelServerDouble(ModelServerDoubleOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

// The server's thread and its handlers refer to Impl, so they must have ended before it is
// destroyed. Destroying a std::thread that is still joinable would also terminate the program.
ModelServerDouble::~ModelServerDouble() {
    stop();
}

// Binding happens on the calling thread, so a port in use is thrown to the caller, and port() is
// right once this returns; only the listening loop runs on the new thread. After a failed bind
// running is still false, so stop() has nothing to do.
void ModelServerDouble::start() {
    Impl& impl = *impl_;
    if (impl.running) {
        return;
    }
    httplib::Server& server = impl.server;
    // Without it every small write waits for the previous one's acknowledgement (Nagle), about 40 ms.
    server.set_tcp_nodelay(true);
    // Short, so that stop() does not wait long for an idle browser connection.
    server.set_keep_alive_timeout(2);
    const auto handler = [&impl](const httplib::Request& req, httplib::Response& res) {
        impl.handle(req, res);
    };
    // For each of these methods one handler takes every path, which leaves the routing to handle()
    // and brings unknown paths into the log and through its checks.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    // The options are read anew for each request, so set_options() can turn this output on or off
    // while the server runs.
    server.set_logger([&impl](const httplib::Request& req, const httplib::Response& res) {
        if (!impl.snapshot().log_to_stderr) {
            return;
        }
        const std::string origin = req.get_header_value("Origin");
        std::fprintf(stderr, "[ollama-double] %s %s -> %d (request body %zu bytes%s%s)\n", req.method.c_str(),
                     req.path.c_str(), res.status, req.body.size(), origin.empty() ? "" : ", origin ",
                     origin.c_str());
    });

    const ModelServerDoubleOptions o = impl.snapshot();
    const std::string bind_host = o.host.empty() ? "0.0.0.0" : o.host;
    // With 0 the system picks a free port, which only the return value tells. The option itself
    // stays 0, so bound_port is the number that port() and base_url() have to use.
    if (o.port == 0) {
        impl.bound_port = server.bind_to_any_port(bind_host);
        if (impl.bound_port <= 0) {
            throw std::runtime_error("cannot bind " + bind_host + " on any port");
        }
    } else {
        if (!server.bind_to_port(bind_host, o.port)) {
            throw std::runtime_error("cannot bind " + bind_host + ":" + std::to_string(o.port));
        }
        impl.bound_port = o.port;
    }
    {
        // A flag left set by an earlier stop() would make pause() end every stream after its first
        // write.
        std::lock_guard lock(impl.mutex);
        impl.stopping = false;
    }
    impl.running = true;
    impl.thread = std::thread([&server] { server.listen_after_bind(); });
    // httplib's stop() does nothing until the listening loop has begun, so a stop() right after start()
    // would leave the thread listening for ever.
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ModelServerDouble::stop() {
    Impl& impl = *impl_;
    // The destructor calls this too, so a double that was never started or has already been
    // stopped must pass through without effect.
    if (!impl.running) {
        return;
    }
    {
        std::lock_guard lock(impl.mutex);
        impl.stopping = true;
    }
    // Waking the streams comes before the join: the listening thread ends only when the handlers
    // have finished, and one asleep in a long chunk delay would hold it up for that time.
    impl.stop_signal.notify_all();
    impl.server.stop();
    if (impl.thread.joinable()) {
        impl.thread.join();
    }
    impl.running = false;
}

// 0 before start() has bound a port. The number is kept after stop().
int ModelServerDouble::port() const {
    return impl_->bound_port;
}

std::string ModelServerDouble::base_url() const {
    const std::string host = impl_->snapshot().host;
    std::string shown = host.empty() || host == "0.0.0.0" ? "127.0.0.1" : host;
    if (shown.find(':') != std::string::npos) {
        shown = "[" + shown + "]";
    }
    return "http://" + shown + ":" + std::to_string(impl_->bound_port);
}

// Returns a copy, which the caller can examine while further requests are being logged.
std::vector<RecordedRequest> ModelServerDouble::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

void ModelServerDouble::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

// Takes effect for requests that arrive later; those already running keep their snapshot. Host and
// port are carried over because the socket is already bound to them, and the start delay is kept
// with them. The model list is replaced as a whole, so models pulled or deleted over HTTP before
// this call are forgotten.
void ModelServerDouble::set_options(ModelServerDoubleOptions options) {
    std::lock_guard lock(impl_->mutex);
    options.host = impl_->options.host;
    options.port = impl_->options.port;
    options.start_delay = impl_->options.start_delay;
    impl_->options = std::move(options);
}

}  // namespace tarvik::test
