#pragma once

#include <string>
#include <string_view>

namespace tarvik::core {

// Text scanned straight out of XML (a feed read without a parser) with its character references
// resolved: the five predefined entities and decimal or hexadecimal references. A reference to no
// character (zero, a surrogate, past U+10FFFF) becomes U+FFFD; anything else that is not a reference
// stays as written.
std::string decode_xml_entities(std::string_view text);

}  // namespace tarvik::core
