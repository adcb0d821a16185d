#pragma once

#include <string>

#include "gfx/pixel_buffer.h"

// Writes all four bytes of every pixel, alpha included, as a 32-bit PNG. False on failure.
bool savePng(const PixelBuffer& buffer, const std::string& path);

// FNV-1a over the pixels of rows firstRow..height-1, as they lie in memory.
unsigned long long pixelDigest(const PixelBuffer& buffer, int firstRow = 0);
