#pragma once

#include <string>
#include <string_view>

namespace tarvik::core {

// The encoding every outside request of the knowledge tools uses for query text: each UTF-8 byte that is
// not an ASCII letter, digit, '-', '.', '_' or '~' becomes "%XX" with upper-case digits, so a space is
// "%20" and never "+". Safe for any part of a query string: '&', '=', '#' and '/' are always encoded.
std::string percent_encode(std::string_view text);

}  // namespace tarvik::core
