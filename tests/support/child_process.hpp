#pragma once

#include <string>
#include <vector>

namespace tarvik::test {

struct ChildResult {
    int exit_status = -1;  // -1 when the child ended on a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs a program to completion with no standard input and captures both output streams.
ChildResult run_child(const std::vector<std::string>& argv);

}  // namespace tarvik::test
