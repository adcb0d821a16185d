#pragma once

// The point loop of the tick, which every form set provides: each point projected as
// gfx/projection.h has it, then plotted as PixelBuffer::plot does, in index order.

#include <cstdint>
#include <memory>

#include "gfx/pixel_buffer.h"
#include "math/vec_mat.h"

using PointLoop = void (*)(const Vec4* points, int32_t count, PixelBuffer& target);

// What points plotted apart leave, for a tick that shares the drawing out among threads:
// per pixel, the grey their splats added (saturating at 255) in the low byte, and 0xFF in
// the high byte where any splat touched it, a mark for addMarkedGreys to clear the alpha of
// when the plane is added to the screen. A point's splat is grey, so one byte holds a
// pixel's colour: half the bytes of a pixel buffer to clear, plot into and add up, which
// the threads of a shared tick pass between cores. Zero when made; like a pixel buffer, a
// row and one cell to spare below it.
struct MarkPlane {
    MarkPlane(int32_t width, int32_t height);
    void clear(int32_t top, int32_t bottom);  // rows [top, bottom) back to zero
    void clear() { clear(0, height); }

    std::unique_ptr<uint16_t[]> storage;
    uint16_t* cells = nullptr;  // cell (x, y) is cells[y * pitch + x]
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
};

// The point loop into a plane of its own, each splat added as the point loop adds it, every
// cell it touches marked. `touched` gets the rows the splats reach (none: top not below
// bottom).
using MarkedPointLoop = void (*)(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched);

void markPointsFixedReference(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched);
void markPointsFloatReference(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched);

// Adds the greys of `count` cells of `from` to the colour of as many pixels of `to`, each
// channel saturating, and clears the alpha of every pixel whose cell is marked: what
// plotting the points onto `to` gives. Its fast forms are in the form table.
void addMarkedGreysReference(Pixel* to, const uint16_t* from, int32_t count);
using MarkedGreyAdd = void (*)(Pixel* to, const uint16_t* from, int32_t count);

namespace {

// A cell plus a grey (up to 255): the grey saturating, the cell marked. Internal linkage,
// like every helper the instruction-set files share.
inline uint16_t addMarkedCell(uint16_t cell, uint32_t grey)
{
    const uint32_t sum = (cell & 0xFFu) + grey;
    return static_cast<uint16_t>((sum < 255u ? sum : 255u) | 0xFF00u);
}

// A pixel plus a cell: the grey added to each channel, saturating; alpha 0 where marked,
// else as it was.
inline Pixel addMarkedGrey(Pixel to, uint16_t cell)
{
    const Pixel sum = addSaturate(to, (cell & 0xFFu) * 0x010101u) | (to & 0xFF000000u);
    return (cell & 0xFF00u) != 0 ? sum & 0x00FFFFFFu : sum;
}

}  // namespace

void plotPointsFixedReference(const Vec4* points, int32_t count, PixelBuffer& target);
void plotPointsFloatReference(const Vec4* points, int32_t count, PixelBuffer& target);
