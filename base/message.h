#pragma once

#include <cstdarg>
#include <string>

// printf-style formatting into a string of whatever length the result needs.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatStringV(const char* format, va_list args);

// fatalError with a formatted message, never truncated.
[[noreturn]] void fatalErrorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
