#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::routebench {

// One labelled prompt; `expected_keywords` and `notes` are checked for type and then ignored.
struct Prompt {
    std::string id;
    std::string category;  // chooses the accepted routes and groups the statistics
    std::string prompt;
    std::string expected_mode;  // the category hint handed to the engine
};

// A JSON object with the four required string keys; a duplicate key or a wrong type is an error.
std::expected<Prompt, std::string> parse_prompt_line(std::string_view line);

// Every non-blank line of the file, in order. The error names the step that failed
// ("open prompts: ...", "parse JSONL line: ...").
struct LoadError {
    std::string step;
    std::string error;
};
std::expected<std::vector<Prompt>, LoadError> load_prompt_set(const std::filesystem::path& path);

}  // namespace tarvik::routebench
