/*
 * Loads a prompt set from a JSONL file, one JSON object per line, and checks each line's shape.
 * load_prompt_set() handles the file, line endings and line numbers, and hands each non-blank line
 * to parse_prompt_line(). The first bad line ends the load with an error, so a caller gets the
 * whole set or none of it.
 */
#include "routebench/prompt_set.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/json.hpp"
#include "core/unicode.hpp"

namespace tarvik::routebench {

namespace {

// A missing key and a value of the wrong type get different messages. An empty string passes.
std::expected<std::string, std::string> required_string(const core::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return std::unexpected(std::string("missing key \"") + key + "\"");
    }
    if (!it->is_string()) {
        return std::unexpected(std::string("key \"") + key + "\" must be a string");
    }
    return it->get<std::string>();
}

// These keys are only validated; their values are not stored in the Prompt. An absent key passes,
// but an explicit null does not, since null is neither an array nor a string.
std::expected<void, std::string> check_optional(const core::Json& object) {
    if (const auto it = object.find("expected_keywords"); it != object.end()) {
        if (!it->is_array()) {
            return std::unexpected("key \"expected_keywords\" must be an array of strings");
        }
        for (const auto& keyword : *it) {
            if (!keyword.is_string()) {
                return std::unexpected("key \"expected_keywords\" must be an array of strings");
            }
        }
    }
    if (const auto it = object.find("notes"); it != object.end() && !it->is_string()) {
        return std::unexpected("key \"notes\" must be a string");
    }
    return {};
}

}  // namespace

std::expected<Prompt, std::string> parse_prompt_line(std::string_view line) {
    auto parsed = core::parse_json_strict(line);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    if (!parsed->is_object()) {
        return std::unexpected("a prompt must be a JSON object");
    }
    Prompt prompt;
    // Each key is paired with the field it fills, and they are checked in this order: a line
    // lacking both "id" and "prompt" reports "id". Keys not named here or in check_optional() are
    // ignored.
    for (auto [key, field] :
         {std::pair{"id", &prompt.id}, std::pair{"category", &prompt.category},
          std::pair{"prompt", &prompt.prompt}, std::pair{"expected_mode", &prompt.expected_mode}}) {
        auto value = required_string(*parsed, key);
        if (!value) {
            return std::unexpected(value.error());
        }
        *field = std::move(*value);
    }
    if (auto optional_ok = check_optional(*parsed); !optional_ok) {
        return std::unexpected(optional_ok.error());
    }
    return prompt;
}

std::expected<std::vector<Prompt>, LoadError> load_prompt_set(const std::filesystem::path& path) {
    // A folder opens for reading on Linux and then yields nothing, so it is refused by name.
    if (std::filesystem::is_directory(path)) {
        return std::unexpected(LoadError{"open prompts", path.string() + ": " + std::strerror(EISDIR)});
    }
    // Binary mode keeps the bytes the same on every platform; the carriage return of a CRLF ending
    // is therefore removed by hand below.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::unexpected(LoadError{"open prompts", path.string() + ": " + std::strerror(errno)});
    }
    std::vector<Prompt> prompts;
    std::string line;
    std::size_t line_number = 0;
    while (std::getline(file, line)) {
        ++line_number;
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        if (core::is_blank(line)) {
            continue;
        }
        auto prompt = parse_prompt_line(line);
        if (!prompt) {
            return std::unexpected(
                LoadError{"parse JSONL line", "line " + std::to_string(line_number) + ": " + prompt.error()});
        }
        prompts.push_back(std::move(*prompt));
    }
    // getline ends the loop on a read error just as at the end of the file; without this check a
    // partly read set would pass for a complete one. An empty file gives an empty set, not an
    // error.
    if (file.bad()) {
        return std::unexpected(LoadError{"open prompts", path.string() + ": read failed"});
    }
    return prompts;
}

}  // namespace tarvik::routebench
