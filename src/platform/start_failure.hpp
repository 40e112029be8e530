#pragma once

#include <string_view>

namespace tarvik::platform {

// Tells the user why the panel could not start and gives the exit code to end with. A program without
// a console has no other way to say it than a message box; the text also goes to standard error, and
// TARVIK_NO_MESSAGE_BOX=1 (tests) leaves the box out.
int report_start_failure(std::string_view text);

}  // namespace tarvik::platform
