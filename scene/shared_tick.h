#pragma once

// The tick shared out among the threads of a team (Scene::useThreads): the same picture
// and the same sorted records as the tick on one thread, byte for byte.
//
// Every draw adds non-negative light, each byte saturating at 255, and min(255, min(255,
// a + b) + c) is min(255, a + b + c): the sprites may be drawn in any order, in separate
// buffers of zeros whose sums, saturating, make the screen, and the points then into
// separate rows of it at once. The sprites are not cut at the edges of the threads' rows:
// the cloud crowds some 150 rows, so each thread's rows would be few and every sprite,
// some 35 rows high, would be drawn in several pieces, each with the whole set-up of a
// sprite. The rows are cut among the members by the load the sprites whose first row
// lies in them made last tick (the first tick, evenly); each member draws those sprites
// and, in the end, the rows of the screen it was cut. A tick:
//  A. each member builds its own copies of the sheet's frames for its set's sprite loop,
//     then takes chunks of the cloud, a chunk at a time: each record transformed and
//     projected (a sprite's draw and the pixels it covers, a splat's rows), each sprite's
//     load under its first row; and sorts out what it projected, the sprites by the
//     member whose rows they start in, the points by the bands of rows they touch;
//  B. each member takes the sprites that start in its rows from every member, clears
//     the pixels they cover in a buffer of its own and draws them there, whole; the last
//     members then transform the records again into Scene::transformed and sort them;
//  C. once every member's sprites are drawn, the members take the bands of the screen
//     one by one, their own first: each band's rows the sum of the buffers that cover
//     them, saturating (zero where none does), then its points plotted by the set's point
//     loop, clipped to its rows.
// A barrier parts A and B, a count of the members done with their sprites B and C. What a
// phase writes belongs to one member or to one band, and what a member reads of another's
// was written before the barrier or the count it passed. Each member keeps its copies,
// its buffer and its rows of the screen in its own cache from tick to tick; what crosses
// between processors is what must: the sprites, the points and the edges of the buffers.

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
        std::unique_ptr<PixelBuffer> buffer;  // its sprites', the screen's size
        Scratch loads;                        // per row: its sprites' loads under their first rows
        Scratch staged;                       // its sprites' draws, as it projected them
        Scratch stagedBoxes;                  // and the pixels each covers
        Scratch records;                      // its plotted points' indices
        Scratch recordRows;                   // and the bands of each splat's rows
        Scratch sorted;                       // its sprites' draws by the member that draws them
        Scratch sortedBoxes;
        Scratch sortedStarts;  // per member + 1, into `sorted`
        Scratch points;        // its points' indices by band
        Scratch bandPoints;    // the points of the band it plots, transformed
        Scratch pointStarts;   // per band + 1, into `points`
        Scratch next;          // while sorting out
        Scratch mine;          // the draws it draws
        int32_t stagedCount = 0;
        int32_t recordCount = 0;
        int32_t mineCount = 0;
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
    };

    explicit SharedTick(int32_t threads);

    Team team;
    std::unique_ptr<Member[]> members;
    // The cut of the rows among the members (members + 1 entries), the member of each
    // row, and the bands of the screen with the member each is first drawn by.
    Scratch cuts;
    Scratch ownerOf;
    Scratch bandStarts;  // per band + 1: its first row
    Scratch bandOf;      // per row
    Scratch bandOwner;
    int32_t bandCount = 0;
    Scratch rowLoads;                               // last tick's sprite loads, every member's summed
    Scratch shares;                                 // each member's part of the rows
    std::unique_ptr<std::atomic<int32_t>[]> taken;  // per band: drawn by someone this tick
    int32_t takenCapacity = 0;
    std::atomic<int32_t> nextChunk{0};
    std::atomic<int32_t> drawn{0};  // members done with their sprites
    bool measured = false;          // whether the members' loads and times are last tick's
    SharedStages stages;
};
