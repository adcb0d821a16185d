#pragma once

#include <cstddef>
#include <string>

// Writes `size` bytes to `path` so that the name never holds a part of them: into a new
// file beside it, renamed over the name only once every byte is written and the file
// closed. A name that holds something other than a regular file (a device such as
// /dev/full or /dev/stdout, a pipe) is written directly. Returns empty on success, or
// why the bytes did not all arrive ("No space left on device"); nothing is left behind
// under a temporary name.
std::string writeWholeFile(const std::string& path, const void* data, size_t size);
