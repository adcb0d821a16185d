#pragma once

#include <cstdarg>
#include <string>

#include "base/compiler.h"

// printf-style formatting into a string of whatever length the result needs.
std::string formatString(const char* format, ...) DOTS_PRINTF_FORMAT(1, 2);
std::string formatStringV(const char* format, va_list args);

// fatalError with a formatted message, never truncated.
[[noreturn]] void fatalErrorf(const char* format, ...) DOTS_PRINTF_FORMAT(1, 2);
