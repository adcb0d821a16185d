// The frame copies of the batched sprite draws: the parts that need no particular
// instruction set.

#include <cstdint>

#include "base/scratch.h"
#include "gfx/fast/forms.h"

CopyStore& threadCopyStore()
{
    thread_local CopyStore store;
    return store;
}

bool reserveCopyScratch(CopyStore& memory, int32_t rows, int32_t columns, FrameCopy& copy, uint64_t*& entries,
                        int32_t*& first, int32_t*& last)
{
    if (rows <= 0 || columns <= 1) {
        return false;
    }
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    entries = static_cast<uint64_t*>(reserveScratch(memory.entries, count, sizeof(uint64_t)));
    first =
        static_cast<int32_t*>(reserveScratch(memory.bounds, static_cast<size_t>(rows) * 2, sizeof(int32_t)));
    last = first != nullptr ? first + rows : nullptr;
    copy.entries = entries;
    copy.columns = columns;
    copy.rows = rows;
    copy.first = first;
    copy.last = last;
    return entries != nullptr && first != nullptr;
}

namespace {

// Fills copy.entries row by row from `texel(y, t)` and records each row's bounds: the
// entries with some byte of 2 or more. A quartet of bytes 0 and 1 alone adds nothing, as
// its weighted sum is at most 255 before the shift by 8.
template <typename Texel>
bool fillCopy(int32_t rows, int32_t columns, FrameCopy& copy, CopyStore& memory, Texel texel)
{
    uint64_t* entries = nullptr;
    int32_t* first = nullptr;
    int32_t* last = nullptr;
    if (!reserveCopyScratch(memory, rows, columns, copy, entries, first, last)) {
        return false;
    }
    uint64_t high = 0;
    for (int32_t y = 0; y < rows; ++y) {
        uint64_t* row = entries + static_cast<size_t>(y) * static_cast<size_t>(columns);
        first[y] = columns;
        last[y] = -1;
        for (int32_t t = 0; t < columns; ++t) {
            row[t] = texel(y, t);
            high |= row[t];
            if ((row[t] & 0xFEFEFEFEFEFEFEFEu) != 0) {
                first[y] = first[y] < t ? first[y] : t;
                last[y] = t;
            }
        }
    }
    copy.signedBytes = (high & 0x8080808080808080u) == 0;
    return true;
}

}  // namespace

bool copyFixedFrame(const Sprite& sprite, uint32_t frame, FrameCopy& copy, CopyStore& memory)
{
    if (sprite.sheet == nullptr || sprite.sheet->width != 512 || frame >= sprite.frameCount) {
        return false;
    }
    // The row below the last one is the sheet's spare zero row, as the reference reads it.
    const Pixel* origin = sprite.sheet->pixels + frame * static_cast<uint32_t>(sprite.frameWidth);
    return fillCopy(sprite.frameHeight, sprite.frameWidth + 1, copy, memory, [origin](int32_t y, int32_t t) {
        const Pixel* p = origin + static_cast<size_t>(y) * 512 + static_cast<size_t>(t);
        return uint64_t{p[0]} | uint64_t{p[512]} << 32;
    });
}
