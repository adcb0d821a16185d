#pragma once

#include <string>

#include "gfx/pixel_buffer.h"

// Writes all four bytes of every pixel, alpha included, as a 32-bit PNG, under the name only
// once the whole file is written (base/file_out.h). Empty on success, else why not.
std::string savePng(const PixelBuffer& buffer, const std::string& path);
