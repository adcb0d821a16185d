#include "scene/bands.h"

void addRowLoad(int64_t* differences, int32_t height, int32_t from, int32_t to, int64_t cost)
{
    from = from > 0 ? from : 0;
    to = to < height ? to : height;
    if (from < to) {
        differences[from] += cost;
        differences[to] -= cost;
    }
}

void cutBands(const int64_t* load, int32_t height, int32_t count, int32_t* cuts, const int64_t* shares)
{
    int64_t parts = 0;
    for (int32_t b = 0; shares != nullptr && b < count; ++b) {
        parts += shares[b];
    }
    int64_t before = 0;  // the shares of the bands above cut b
    int64_t total = 0;
    for (int32_t r = 0; r < height; ++r) {
        total += load[r];
    }
    cuts[0] = 0;
    if (total <= 0 || (shares != nullptr && parts <= 0)) {
        for (int32_t b = 1; b <= count; ++b) {
            cuts[b] = static_cast<int32_t>(int64_t{height} * b / count);
        }
        return;
    }
    // Cut b goes where the rows above it hold b / count of the load, on whichever side of
    // the row that crosses that share is nearer to it.
    int32_t row = 0;
    int64_t above = 0;  // the load of rows [0, row)
    for (int32_t b = 1; b < count; ++b) {
        int64_t share = total / count * b + total % count * b / count;
        if (shares != nullptr) {
            before += shares[b - 1];
            share = static_cast<int64_t>(static_cast<double>(total) * static_cast<double>(before) /
                                         static_cast<double>(parts));
        }
        while (row < height && above + load[row] <= share) {
            above += load[row];
            ++row;
        }
        const bool past = row < height && share - above > above + load[row] - share;
        cuts[b] = past ? row + 1 : row;
        if (past) {
            above += load[row];
            ++row;
        }
    }
    cuts[count] = height;
}

void bandsOfRows(const int32_t* cuts, int32_t count, int32_t height, int32_t* bandOf)
{
    for (int32_t b = 0; b < count; ++b) {
        for (int32_t r = cuts[b]; r < cuts[b + 1] && r < height; ++r) {
            bandOf[r] = b;
        }
    }
}
