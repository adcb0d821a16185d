#pragma once

// The tick shared out among the threads of a team (Scene::useThreads): the same picture
// and the same sorted records as the tick on one thread, byte for byte.
//
// Every draw adds non-negative light, each byte saturating at 255, and min(255, min(255,
// a + b) + c) is min(255, a + b + c): the sprites and the points may be drawn in any
// order, in separate buffers of zeros whose sum, saturating, makes the screen. The one
// thing order decides is dots_fixed's alpha: its sprites add alpha, and a point then
// clears it where it lands; so the points are plotted apart, into a plane of greys with
// each pixel they touch marked, and the marked pixels' alpha is cleared when the plane is
// added in (MarkPlane, addMarkedGreys).
//
// Each thread's buffer is the screen's size, so a draw into it does exactly what it does
// on the screen, but only the pixels it touches are cleared and added. The sprites are cut
// among the members by the rows they start in, so that each member's cover only a few
// rows: the cloud crowds some 150 rows, and rows cut for each member to draw clipped would
// be so few that every sprite, some 35 rows high, would be drawn in several pieces, each
// with the whole set-up of a sprite. The points are shared out by their indices: a
// point's splat costs little, and plotted apart whole they need no sorting out. A tick:
//  A. (dots_float, when the sort of its plotted points is the longest part) the members
//     put those records in place, a chunk at a time, for the sort to start at once;
//  B. each member takes from the whole cloud the sprites that start in its rows (the rows
//     cut by last tick's loads, the first tick's evenly; SpriteSelect), each with its load
//     (the work of drawing it) under its first row, and draws them whole into its buffer;
//     some members plot a range of the points into a plane of their own; the last members
//     transform the records into Scene::transformed and sort them;
//  C. once every member's drawing is done, the members take the bands of the screen one by
//     one, their own first: each band's rows cleared, then the buffers that cover them
//     added.
// A barrier parts A and B, a count of the members done drawing B and C. What a phase
// writes belongs to one member or to one band, and what a member reads of another's was
// written before the barrier or the count it passed.

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/scratch.h"
#include "base/team.h"
#include "gfx/frame_copy.h"

struct FormSet;
#include "gfx/pixel_buffer.h"
#include "gfx/points.h"
#include "gfx/sprite.h"
#include "scene/sprite_select.h"

// The wall time of each stage of the last shared tick, in nanoseconds. The stages overlap
// (the sort and the points run beside the sprites), so they do not add up to the tick:
// transform from the tick's start until every member had taken its sprites from the cloud;
// render from then until the last band of the screen was done; clear (of the members'
// buffers), sprites, points and sort (the records transformed into place and sorted) each
// from the first member's start of it to the last member's end; text the statistics after.
struct SharedStages {
    int64_t transformNs = 0;
    int64_t sortNs = 0;
    int64_t clearNs = 0;
    int64_t spritesNs = 0;
    int64_t pointsNs = 0;
    int64_t renderNs = 0;
    int64_t textNs = 0;
};

struct SharedTick {
    // What one member keeps from tick to tick. Aligned to cache lines, so that members'
    // writes never share one.
    struct alignas(64) Member {
        std::unique_ptr<PixelBuffer> sprites;  // its sprites' buffer, the screen's size
        std::unique_ptr<MarkPlane> points;     // its points', zero but in the rows below
        Scratch loads;                         // per row of its own: its sprites' loads
        Scratch mine;                          // the draws it draws
        Scratch mineBoxes;                     // and the pixels each covers
        Scratch records;                       // its points, transformed (dots_float)
        int32_t mineCount = 0;
        PixelBox box{};        // the pixels of `sprites` its draws cover
        int32_t pointTop = 0;  // rows [pointTop, pointBottom) of `points` may hold marks
        int32_t pointBottom = 0;
        int64_t preparedEnd = 0;
        int64_t clearStart = 0;
        int64_t clearEnd = 0;
        int64_t spritesStart = 0;
        int64_t spritesEnd = 0;
        int64_t pointsStart = 0;
        int64_t pointsEnd = 0;
        int64_t sortStart = 0;
        int64_t sortEnd = 0;
        int64_t sumEnd = 0;
        int64_t otherNs = 0;  // last tick's time on the clear, the points and the sort
    };

    explicit SharedTick(int32_t threads);

    Team team;
    std::unique_ptr<Member[]> members;
    // The cut of the rows among the members (members + 1 entries), and the bands of the
    // screen with the member each is first done by.
    Scratch cuts;
    Scratch bandStarts;  // per band + 1: its first row
    Scratch bandOwner;
    int32_t bandCount = 0;
    Scratch rowLoads;                               // per row: the loads of the sprites that start in it
    Scratch shares;                                 // each member's part of the sprites' load
    std::unique_ptr<std::atomic<int32_t>[]> taken;  // per band: done by someone this tick
    int32_t takenCapacity = 0;
    std::atomic<int32_t> nextChunk{0};  // of the points put in place early
    std::atomic<int32_t> drawn{0};      // members done drawing
    // The sheet's frame copies, built once for the form set's sprite loop, and the set and
    // number form they were built for.
    PreparedFrames frames;
    const FormSet* framesSet = nullptr;
    bool framesFixed = false;
    bool measured = false;  // whether the members' loads and times are last tick's
    // Whether dots_float's plotted points are put in place in phase A: as last tick's times
    // say, or (for the tests) always or never; and this tick's choice.
    enum class Early { ByTimes, Always, Never };
    Early early = Early::ByTimes;
    bool pointsEarly = false;
    SharedStages stages;
};
