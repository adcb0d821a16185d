#pragma once

// The frame copies the batched sprite draws read their texels from, as plain records: the
// copy, and the memory one is built in. The fast forms build and read them
// (gfx/fast/forms.h); a threaded tick builds each frame's once, before its threads draw
// from them.

#include <cstdint>

#include "base/scratch.h"

// One frame copied so that each 16-byte load fetches a whole texel quartet: entry (y, t)
// holds the texel of row y in its low half and the texel below it in its high half, so
// entries t and t + 1 are top-left, bottom-left, top-right and bottom-right. A draw may
// arrange the bytes within each entry its own way (the AVX2 files say how).
struct FrameCopy {
    const uint64_t* entries;  // `rows` rows of `columns` entries
    int32_t columns;          // frameWidth + 1
    int32_t rows;             // frameHeight; 0 for no copy
    // Per row: the first and last entry with some byte of 2 or more (first > last when
    // none has), so that quartets wholly outside them, which add nothing, can be passed over.
    const int32_t* first;
    const int32_t* last;
    bool signedBytes;  // every byte below 128: a byte multiply may take texels as signed
};

// The memory of one frame copy, kept by its owner and grown as needed: the entries, and the
// rows' first and last bounds.
struct CopyStore {
    Scratch entries;
    Scratch bounds;
};

struct Sprite;

// The copies of every frame of one sheet, built once for the loop of one instruction-set
// file, which its loop then draws from rather than building its own: a tick shared among
// threads builds them before its threads draw, and they only read them. `owner` is that
// file's mark, so that the loop of another file, whose copies are laid out its own way,
// builds its own instead; `sheet` is the sheet's pixels they were copied from.
struct PreparedFrames {
    static constexpr int32_t FRAMES = 4;  // Sprite::FRAME_COUNT
    const void* owner = nullptr;
    const void* sheet = nullptr;
    FrameCopy copies[FRAMES]{};
    bool built[FRAMES]{};
    CopyStore stores[FRAMES];
};

// Builds a set's prepared frames for its sprite loop (gfx/fast/frame_batch.h).
using FramePreparer = void (*)(const Sprite& sprite, PreparedFrames& frames);
