#pragma once

#include <string>
#include <vector>

#include "gfx/pixel_buffer.h"

// Writes all four bytes of every pixel, alpha included, as a 32-bit PNG, under the name only
// once the whole file is written (base/file_out.h). Empty on success, else why not.
std::string savePng(const PixelBuffer& buffer, const std::string& path);
// The same under a name nobody holds: `path`, or the first free one of PATH-2, PATH-3, ...
// before its extension (writeNewFile). `saved` gets the name taken.
std::string savePngAsNew(const PixelBuffer& buffer, const std::string& path, std::string& saved);
// The same PNG's bytes, into `bytes`; empty on success, else why not.
std::string encodePng(const PixelBuffer& buffer, std::vector<unsigned char>& bytes);
