#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tarvik::test {

struct ChildResult {
    int exit_status = -1;  // -1 when the child ended on a signal
    int signal = 0;
    bool hung = false;  // still running at the time limit, and killed
    std::string out;
    std::string err;
};

// Runs a program to completion with no standard input and captures both output streams.
ChildResult run_child(const std::vector<std::string>& argv);
// The same, but a child still running after `limit` is killed and reported as hung: for calls that must
// answer at once, so a fault shows as a failure rather than as a test that never ends.
ChildResult run_child(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// Runs `body` in a forked copy of this process, whose exit status is what `body` returns; its output
// goes where this process's goes. Killed and reported as hung after `limit`.
ChildResult run_forked(const std::function<int()>& body, std::chrono::milliseconds limit);

}  // namespace tarvik::test
