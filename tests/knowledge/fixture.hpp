#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace tarvik::knowledge::test {

// The fixtures are recorded-shape pages and answers written for these tests.
inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TARVIK_SOURCE_DIR) + "/tests/knowledge/fixtures/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tarvik::knowledge::test
