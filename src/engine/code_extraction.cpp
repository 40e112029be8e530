/*
 * Collects code from Markdown text, either blocks between fence lines or spans between single
 * backticks. Each function makes one pass with a flag for being inside and a buffer for what has
 * been read, and a block or span still open at the end of the text is dropped. The two do not know
 * of each other: the span scan treats the backticks of a fence like any others.
 */
#include "engine/code_extraction.hpp"

#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace tarvik::engine {

namespace {

constexpr std::string_view kFence = "```";

// Removes whole groups of three, so four backticks leave one behind.
std::string_view strip_fences(std::string_view t) noexcept {
    while (t.starts_with(kFence)) {
        t.remove_prefix(kFence.size());
    }
    return t;
}

}  // namespace

std::vector<std::string> extract_fenced_blocks(std::string_view text) {
    std::vector<std::string> blocks;
    std::string buffer;
    bool inside = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t newline = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
        pos = newline == std::string_view::npos ? text.size() : newline + 1;
        // A carriage return is dropped only as part of a line ending; one at the end of an
        // unterminated last line stays.
        if (newline != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }

        const std::string_view t = core::trim_leading_white_space(line);
        if (t.starts_with(kFence)) {
            if (!inside) {
                // What follows the opening fence becomes the block's first line, so a block tagged
                // cpp starts with "cpp" and a newline, and an untagged one with an empty line.
                buffer.assign(core::trim_white_space(strip_fences(t)));
                buffer += '\n';
                inside = true;
            } else {
                // The tag counts as content: an empty block with a tag is kept, one without is
                // not.
                if (!core::is_blank(buffer)) {
                    blocks.push_back(buffer);
                }
                buffer.clear();
                inside = false;
            }
        } else if (inside) {
            buffer.append(line);
            buffer += '\n';
        }
    }
    return blocks;
}

std::vector<std::string> extract_inline_spans(std::string_view text) {
    std::vector<std::string> spans;
    std::string buffer;
    bool inside = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = core::unit_length(text, i);
        if (text[i] == '`') {
            if (inside) {
                const std::string_view t = core::trim_white_space(buffer);
                // Only spans with a space, "(" or "{" are kept, so `foo` is dropped and `foo()`
                // stays. The test uses the trimmed text so that padding alone does not pass, but
                // the span is stored untrimmed.
                if (!t.empty() && t.find_first_of(" ({") != std::string_view::npos) {
                    spans.push_back(buffer);
                }
                buffer.clear();
            }
            // Every backtick flips the state, so two in a row open and close an empty span, which
            // is discarded.
            inside = !inside;
        } else if (inside) {
            buffer.append(text.substr(i, length));
        }
        i += length;
    }
    return spans;
}

}  // namespace tarvik::engine
