#pragma once

#include <cstddef>
#include <string>

// Writes `size` bytes to `path` so that the name never holds a part of them: into a new
// file beside it, renamed over the name only once every byte is written and the file
// closed. A name that holds something other than a regular file (a device such as
// /dev/full or /dev/stdout, a pipe) is written directly. An existing file this user may
// not write is refused as a plain write would refuse it ("Permission denied") and left as
// it is. Returns empty on success, or why the bytes did not all arrive ("No space left on
// device"); nothing is left behind under a temporary name.
std::string writeWholeFile(const std::string& path, const void* data, size_t size);

// The same, but never over anything that exists: the file takes the name `path`, or when
// that is held, the first free one of STEM-2.EXT, STEM-3.EXT, ... (for path STEM.EXT).
// Programs saving under one name at once each keep their own file. `written` gets the name
// taken.
std::string writeNewFile(const std::string& path, const void* data, size_t size, std::string& written);
