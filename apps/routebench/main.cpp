/*
 * Hands the arguments, program name included, and both output streams to run.
 */
#include <iostream>
#include <string>
#include <vector>

#include "routebench/run.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    return tarvik::routebench::run(args, std::cout, std::cerr);
}
