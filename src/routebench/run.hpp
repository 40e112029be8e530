#pragma once

#include <ostream>
#include <span>
#include <string>

namespace tarvik::routebench {

// The whole program: `routebench <prompts.jsonl> <output_dir> [engine_mode]`. Returns the exit status
// (0 after a complete run, 1 for a usage error or a missing prompt set); a failed step on its own files
// is fatal and aborts the process.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tarvik::routebench
