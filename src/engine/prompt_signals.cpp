/*
 * Gathers cheap facts about a prompt by substring search and, as a separate step, asks parsers
 * whether it holds code. compute_signals and has_edit_imperative lower-case the prompt because
 * their word lists are in lower case, while the parse check works on the text as received.
 * code_parse_signal runs from cheap to costly: a gate of substrings and brackets, then the whole
 * text, then fenced blocks, then inline spans, ending at the first hit.
 */
#include "engine/prompt_signals.hpp"

#include "core/needle_set.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "engine/code_extraction.hpp"
#include "engine/code_probe.hpp"
#include "engine/word_lists.hpp"

namespace tarvik::engine {

namespace {

// Built on first use and read-only afterwards, so every thread may share them.
const core::NeedleSet& code_markers() {
    static const core::NeedleSet set(word_lists::kCodeMarkers);
    return set;
}
const core::NeedleSet& tool_call_patterns() {
    static const core::NeedleSet set(word_lists::kToolCallPatterns);
    return set;
}
const core::NeedleSet& edit_imperatives() {
    static const core::NeedleSet set(word_lists::kEditImperatives);
    return set;
}
const core::NeedleSet& parse_gate() {
    static const core::NeedleSet set(word_lists::kParseGate);
    return set;
}

// The gate ignores order and context, so prose can pass it; its job is to spare the parsers when
// code is out of the question.
bool passes_parse_gate(std::string_view text) noexcept {
    if (parse_gate().found_in(text)) {
        return true;
    }
    // Brackets admit code without a listed keyword: `const f = (a) => { return a; }` hits no gate
    // entry but has all four characters.
    return text.find('{') != std::string_view::npos && text.find('}') != std::string_view::npos &&
           text.find('(') != std::string_view::npos && text.find(')') != std::string_view::npos;
}

bool declares_anything(const ParseReport& r) noexcept {
    return r.has_function || r.has_class || r.has_struct_or_interface || r.has_imports;
}

// Unlike blocks and spans, the whole text must parse without errors, so a declaration amid prose
// that breaks the grammar is not confirmed at this stage.
bool whole_text_confirms(const ParseResult& parsed) noexcept {
    return parsed && !parsed->parse_error && declares_anything(*parsed);
}

// Rust never reports classes, so a Rust hit is any of the other three.
bool rust_confirms(const ParseResult& parsed) noexcept {
    return parsed && (parsed->has_function || parsed->has_struct_or_interface || parsed->has_imports);
}

// Errors elsewhere in the block are tolerated, so an incomplete excerpt can still count.
// TypeScript is tried only when Rust finds nothing.
bool block_confirms(std::string_view block, const ParseDeadline& deadline) {
    if (rust_confirms(parse_rust(block, deadline))) {
        return true;
    }
    const ParseResult ts = parse_typescript(block, deadline);
    return ts && declares_anything(*ts);
}

// Inline spans are often prose ("`export it`"), so a TypeScript import alone does not count there.
bool span_confirms(std::string_view span, const ParseDeadline& deadline) {
    if (rust_confirms(parse_rust(span, deadline))) {
        return true;
    }
    const ParseResult ts = parse_typescript(span, deadline);
    return ts && (ts->has_function || ts->has_class || ts->has_struct_or_interface);
}

}  // namespace

std::optional<PromptCategory> parse_category(std::optional<std::string_view> text) noexcept {
    if (!text) {
        return std::nullopt;
    }
    if (*text == "code-edit") {
        return PromptCategory::CodeEdit;
    }
    if (*text == "reasoning") {
        return PromptCategory::Reasoning;
    }
    if (*text == "chat") {
        return PromptCategory::Chat;
    }
    if (*text == "tool-use") {
        return PromptCategory::ToolUse;
    }
    return std::nullopt;
}

PromptSignals compute_signals(std::string_view text, bool has_image, std::optional<PromptCategory> category) {
    const std::string lowered = core::to_lower(text);
    PromptSignals signals;
    signals.text = std::string(text);
    signals.has_code_fence = text.find("```") != std::string_view::npos;
    signals.has_code_markers = code_markers().found_in(lowered);
    // Code points, not bytes: "напиши" counts 6 although it takes 12 bytes in UTF-8, so the length
    // limits treat Cyrillic and Latin prompts alike.
    signals.char_count = core::count_code_points(text);
    signals.has_tool_call_pattern = tool_call_patterns().found_in(lowered);
    signals.has_image = has_image;
    signals.category = category;
    return signals;
}

bool has_edit_imperative(std::string_view text) {
    return edit_imperatives().found_in(core::to_lower(text));
}

bool code_parse_signal(std::string_view text) {
    if (!passes_parse_gate(text)) {
        return false;
    }
    // One allowance for every parse of the check: a pasted wall of broken code cannot stall the decision,
    // and text over the probe's size limit fails its stage without being parsed.
    const ParseDeadline deadline;
    if (whole_text_confirms(parse_rust(text, deadline)) ||
        whole_text_confirms(parse_typescript(text, deadline))) {
        return true;
    }
    // These parses share the deadline with the ones above, so time already spent there is no
    // longer available here.
    for (const std::string& block : extract_fenced_blocks(text)) {
        if (block_confirms(block, deadline)) {
            return true;
        }
    }
    for (const std::string& span : extract_inline_spans(text)) {
        if (span_confirms(span, deadline)) {
            return true;
        }
    }
    return false;
}

}  // namespace tarvik::engine
