/*
 * Cuts a sheet into four equal frames side by side and records where each frame row's first
 * non-zero pixel lies. One constructor allocates these tables and the destructor frees them; the
 * other shares the sheet and leaves rowStart null, so its destructor frees nothing.
 */
#include "gfx/sprite.h"

Sprite::Sprite(PixelBuffer* sheetBuffer)
{
    frameWidth = static_cast<int32_t>(static_cast<uint32_t>(sheetBuffer->width) / FRAME_COUNT);
    frameHeight = sheetBuffer->height;
    stride = sheetBuffer->width;
    frameCount = FRAME_COUNT;
    currentFrame = 0;
    flags = 0;
    rowStart = new int32_t*[frameCount];
    sheet = sheetBuffer;
    // Comes last because it reads the sizes, stride, frame count and sheet set above.
    buildRowStarts();
}

Sprite::Sprite(const Sprite& other, SameFrames)
    : frameWidth(other.frameWidth),
      frameHeight(other.frameHeight),
      stride(other.stride),
      frameCount(other.frameCount),
      currentFrame(other.currentFrame),
      flags(other.flags),
      sheet(other.sheet)
{
}

Sprite::~Sprite()
{
    if (rowStart == nullptr) {
        return;
    }
    for (uint32_t f = 0; f < frameCount; ++f) {
        delete[] rowStart[f];
    }
    delete[] rowStart;
}

void Sprite::buildRowStarts()
{
    for (uint32_t f = 0; f < frameCount; ++f) {
        auto* table = new int32_t[static_cast<uint32_t>(frameHeight)];
        rowStart[f] = table;
        for (int32_t y = 0; y < frameHeight; ++y) {
            const Pixel* row = sheet->pixels + int64_t{y} * stride + f * frameWidth;
            // Stays at frameWidth, one past the last column, when the whole row is zero.
            table[y] = frameWidth;
            for (int32_t k = 0; k < frameWidth; ++k) {
                if (row[k] != 0) {
                    table[y] = k;
                    break;
                }
            }
        }
    }
}
