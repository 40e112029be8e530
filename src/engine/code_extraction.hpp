#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvik::engine {

// Closed ``` blocks in order of appearance. Each starts with its info string as a first line
// ("rust\nfn main() {}\n"); a block still open at the end of the text is dropped.
std::vector<std::string> extract_fenced_blocks(std::string_view text);

// Backtick-delimited spans whose trimmed content is not empty and holds a space, '(' or '{'. Backticks
// pair up in order, so the text between two fences is tried as a span as well.
std::vector<std::string> extract_inline_spans(std::string_view text);

}  // namespace tarvik::engine
