#pragma once

#include <cstdint>

#include "gfx/pixel_buffer.h"

struct PreparedFrames;

// A sprite sheet cut into frames side by side; it reads the sheet and never owns it.
struct Sprite {
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t stride = 0;  // sheet row distance: the sheet's width
    uint32_t frameCount = 0;
    uint32_t currentFrame = 0;  // the frame the next draw uses
    int32_t flags = 0;
    int32_t** rowStart = nullptr;  // per frame and row: column of the first non-zero pixel
    PixelBuffer* sheet = nullptr;
    // Frame copies its batched loops may draw from, built once for one of them (none: each
    // call builds its own); the threads of a shared tick read them.
    const PreparedFrames* prepared = nullptr;

    static constexpr uint32_t FRAME_COUNT = 4;

    explicit Sprite(PixelBuffer* sheet);
    // A sprite that draws another's frames from its sheet with a current frame of its own,
    // for one of several threads drawing at once; it has no row starts.
    struct SameFrames {};
    Sprite(const Sprite& other, SameFrames);
    ~Sprite();
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    void buildRowStarts();

    // Adds the current frame, scaled to a width x height rectangle centred on (x, y) and
    // bilinearly filtered, to the target with per-channel saturation. Pixels outside the
    // target are skipped; every pixel inside gets the value the unclipped draw gives it.
    // Fixed point, 10 fraction bits; the sheet must be 512 wide with frames below 2048.
    void drawScaled(int32_t x, int32_t y, int32_t width, int32_t height, PixelBuffer& target);
    // Pixels; texel reads are clamped to the frame.
    void drawScaled(float x, float y, float width, float height, PixelBuffer& target);
};

// Fixed-point filter weights by sixteenths, index fy * 16 + fx, four bytes top-left,
// top-right, bottom-left, bottom-right. Null until the first fixed-point draw builds it.
extern const uint32_t* bilinearWeights;
