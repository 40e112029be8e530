#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvik::core {

// Keys keep the order in which they were inserted: every file and answer we write lists its keys in a
// fixed order.
using Json = nlohmann::ordered_json;

// Copying, comparing and printing a value recurse once per level, so a document nested a hundred thousand
// levels deep (which any server or the page can send) would overflow the stack long after it was read.
// Both readers refuse such a document while reading it; real answers stay far below this.
inline constexpr int kMaxJsonDepth = 256;
inline constexpr std::string_view kJsonTooDeep = "JSON nested deeper than 256 levels";

// Parses one JSON document and refuses a key given twice in the same object (the stock parser keeps the
// last one silently). The error text names the problem, for example "duplicate key \"id\"". For our own
// files and the page's arguments.
std::expected<Json, std::string> parse_json_strict(std::string_view text);

// Outside services' answers are read as any JSON reader would: a repeated key keeps its last value. The
// error is the reader's own text, or kJsonTooDeep.
std::expected<Json, std::string> parse_json_lenient(std::string_view text);

// Compact and two-space pretty output; ill-formed UTF-8 inside strings becomes U+FFFD instead of throwing.
std::string dump_compact(const Json& value);
std::string dump_pretty(const Json& value);

// A 32-bit float written with its own shortest digits (1/3 as "0.33333334", not "0.3333333432674408").
Json float32_json(float value);

}  // namespace tarvik::core
