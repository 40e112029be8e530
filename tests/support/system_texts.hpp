#pragma once

// The C library's texts for failures the tests provoke where Windows reports otherwise than Linux.
namespace tarvik::test {

#ifdef _WIN32
// Creating or opening a path below a regular file: Windows finds no such path.
inline constexpr const char* kBelowAFileText = "No such file or directory";
#else
inline constexpr const char* kBelowAFileText = "Not a directory";
#endif

}  // namespace tarvik::test
