#pragma once

// How a tick shared among threads cuts the frame into bands of rows: each row's load (an
// estimate of the work of clearing and drawing it), and bands of about equal load, so that
// the crowded middle rows go to many narrow bands and the sparse edges to few wide ones.

#include <cstdint>

// Load units per part of the work, roughly nanoseconds times 40 on one core.
struct RowCosts {
    int64_t row;          // clearing a row
    int64_t spriteRow;    // a sprite's set-up in one of its rows
    int64_t spritePixel;  // a pixel a sprite covers
    int64_t point;        // a plotted point (in its top row)
};

// Adds `cost` to rows [from, to) of a table of differences (`height` + 1 entries): the
// rows' loads are its running sums. Rows outside [0, height) are left out.
void addRowLoad(int64_t* differences, int32_t height, int32_t from, int32_t to, int64_t cost);

// Cuts rows [0, height) into `count` bands of consecutive rows, band b being rows
// [cuts[b], cuts[b + 1]) (cuts has count + 1 entries, from 0 to height), each about a
// count-th of the total load, or with `shares`, shares[b] parts of their sum (none below
// 0, some above). A row is never split, so where a few rows hold most of the load some
// bands are empty; with no load at all the rows are shared out evenly.
void cutBands(const int64_t* load, int32_t height, int32_t count, int32_t* cuts,
              const int64_t* shares = nullptr);

// The band of every row of [0, height), from the cuts.
void bandsOfRows(const int32_t* cuts, int32_t count, int32_t height, int32_t* bandOf);
