#pragma once

#include <string_view>

namespace tarvik::core {

// A broken invariant or a failed step on a program's own files: report "{step}: {error}" on standard
// error and abort at once, without unwinding or retrying.
[[noreturn]] void fatal(std::string_view step, std::string_view error) noexcept;

}  // namespace tarvik::core
