#pragma once

// The tick shared out among the threads of a team (Scene::useThreads): the same picture
// and the same sorted records as the tick on one thread, byte for byte.
//
// Every draw adds non-negative light, each byte saturating at 255, and min(255, min(255,
// a + b) + c) is min(255, a + b + c): the sprites may be drawn in any order, in separate
// buffers of zeros whose sum, saturating, is added to the screen, and the points into
// separate rows of it at once. The sprites are not cut at the edges of rows: the cloud
// crowds some 150 rows, so each thread's rows would be a few and every sprite, some 35
// rows high, would be drawn in five pieces, each with the whole set-up of a sprite. A tick:
//  A. each member builds its own copies of the sheet's frames for its set's sprite loop,
//     then takes chunks of the cloud, a chunk at a time: each record transformed and
//     projected (a sprite's draw and the rows it covers, a splat's rows), kept in its own
//     memory, with the load of each sprite (the work of drawing it) under its first row;
//  B. each member cuts the rows into one range a drawing member, of about equal load
//     (every member cuts alike, from the same loads; the members that sort take less),
//     takes the sprites whose first row is in its range, clears the rows they cover in its
//     own buffer, and files its points under the bands of rows they touch;
//  C. the records are transformed again into Scene::transformed and sorted there by the
//     last members, while the others draw their sprites into their buffers, whole; when
//     all sprites are drawn, the members take the bands of the screen one by one: each
//     band's rows the sum of the buffers that cover them, saturating (zero where none
//     does), then its points plotted by the set's point loop, clipped to its rows.
// Barriers part A, B and C, and a count of the members done with their sprites the two
// halves of C. What a phase writes belongs to one member, or to one band, and what a
// member reads of another's was written before the barrier or the count it passed.

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/scratch.h"
#include "base/team.h"
#include "gfx/frame_copy.h"
#include "gfx/pixel_buffer.h"
#include "gfx/sprite.h"

// The wall time of each stage of the last shared tick, in nanoseconds. The stages overlap
// (the sort runs beside the drawing, one band's points beside another's sum), so they do
// not add up to the tick: transform from the tick's start until every chunk was
// transformed and projected; render from then until the last band was drawn; clear (the
// members' buffers), sprites, points and sort (the records transformed into place and
// sorted) each from the first member's start of it to the last member's end; text the
// statistics after them.
struct SharedStages {
    int64_t transformNs = 0;
    int64_t sortNs = 0;
    int64_t clearNs = 0;
    int64_t spritesNs = 0;
    int64_t pointsNs = 0;
    int64_t renderNs = 0;
    int64_t textNs = 0;
};

// Columns [left, right) of rows [top, bottom).
struct PixelBox {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

struct SharedTick {
    // What one member keeps from tick to tick. Aligned to cache lines, so that members'
    // writes never share one.
    struct alignas(64) Member {
        CopyStore stores[Sprite::FRAME_COUNT];
        FrameCopy copies[Sprite::FRAME_COUNT] = {};
        std::unique_ptr<PixelBuffer> buffer;  // its sprites' own buffer, the screen's size
        Scratch loads;                        // per row: its sprites' loads, under their first rows
        Scratch rowLoads;                     // per row: every member's loads summed
        Scratch cuts;                         // its own cut of the rows, the same as every member's
        Scratch draws;                        // its sprite records' draws, as phase A made them
        Scratch boxes;                        // and the pixels each covers
        Scratch records;                      // its plotted points, transformed
        Scratch recordRows;                   // and each splat's two rows
        Scratch sprites;                      // the draws it draws
        Scratch points;                       // its points, band after band
        Scratch pointStarts;                  // per band + 1, into `points`
        Scratch next;                         // per band, while filing
        int32_t drawCount = 0;
        int32_t recordCount = 0;
        int32_t spriteCount = 0;
        PixelBox box{};  // the pixels of its buffer its sprites cover
        int64_t preparedEnd = 0;
        int64_t clearStart = 0;
        int64_t clearEnd = 0;
        int64_t spritesStart = 0;
        int64_t spritesEnd = 0;
        int64_t sumStart = 0;
        int64_t pointsStart = 0;
        int64_t pointsEnd = 0;
        int64_t sortStart = 0;
        int64_t sortEnd = 0;
        int64_t spriteLoad = 0;  // of its sprites, and the time they took
        int64_t spriteNs = 0;
        int64_t sortNs = 0;  // its last tick's sort
    };

    explicit SharedTick(int32_t threads);

    Team team;
    std::unique_ptr<Member[]> members;
    std::unique_ptr<std::atomic<int32_t>[]> taken;  // per band of the screen: summed by someone
    int32_t bandCapacity = 0;
    std::atomic<int32_t> nextChunk{0};
    std::atomic<int32_t> drawn{0};  // members done with their sprites
    SharedStages stages;
};
