#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::engine {

// The caller's optional hint about what kind of request a prompt is.
enum class PromptCategory { CodeEdit, Reasoning, Chat, ToolUse };

// Exact, case-sensitive: "code-edit", "reasoning", "chat", "tool-use". Anything else is no hint.
std::optional<PromptCategory> parse_category(std::optional<std::string_view> text) noexcept;

struct PromptSignals {
    std::string text;  // exactly as received
    std::uint64_t char_count = 0;
    std::optional<PromptCategory> category;
    bool has_image = false;
    bool has_code_markers = false;
    bool has_code_fence = false;
    bool has_tool_call_pattern = false;
};

PromptSignals compute_signals(std::string_view text, bool has_image, std::optional<PromptCategory> category);

bool has_edit_imperative(std::string_view text);

// Whether the text holds a function, class, struct or interface, or import that a parser confirms, in
// the text as a whole, in a fenced block or in an inline code span.
bool code_parse_signal(std::string_view text);

}  // namespace tarvik::engine
