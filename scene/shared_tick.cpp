#include "scene/shared_tick.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/message.h"
#include "base/platform.h"
#include "base/timer.h"
#include "gfx/projection.h"
#include "gfx/sprite_draw.h"
#include "scene/bands.h"
#include "scene/forms.h"
#include "scene/scene.h"

SharedTick::SharedTick(int32_t threads) : team(threads), members(new Member[static_cast<size_t>(threads)]) {}

namespace {

// Phase A's chunks: sprite points first, then plotted points.
constexpr int32_t SPRITE_CHUNK = 128;
constexpr int32_t POINT_CHUNK = 512;
constexpr int32_t SPRITE_CHUNKS = (SPRITE_POINT_COUNT + SPRITE_CHUNK - 1) / SPRITE_CHUNK;
constexpr int32_t PLOTTED = POINT_COUNT - SPRITE_POINT_COUNT;
constexpr int32_t CHUNKS = SPRITE_CHUNKS + (PLOTTED + POINT_CHUNK - 1) / POINT_CHUNK;
// The bands of the screen: a member's rows in pieces of at most this many, so that the
// members done first can take some of the others'.
constexpr int32_t BAND_ROWS = 8;

// Of a splat, its top and lower row; then the bands they lie in.
struct Rows {
    int32_t first;
    int32_t end;
};

template <typename T>
T* reserve(Scratch& scratch, int64_t count, const char* what)
{
    auto* p = static_cast<T*>(reserveScratch(scratch, static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
    if (p == nullptr) {
        fatalErrorf("Out of memory: cannot hold %s of the shared tick", what);
    }
    return p;
}

template <typename T>
const T* dataOf(const Scratch& scratch)
{
    return static_cast<const T*>(scratch.data);
}

// What differs between the number forms: the draws, the pixels they cover, the loops, and
// what a sprite's drawing costs (units of about a tenth of a nanosecond; only the ratios
// count, and only for the speed).
template <NumberForm F>
struct Form;

template <>
struct Form<NumberForm::Fixed> {
    using Draw = FixedSpriteDraw;
    static constexpr RowCosts COSTS{0, 8, 2, 0};
    static constexpr int64_t SPRITE_COST = 500;
    static constexpr bool SORTS_POINTS = false;

    static Draw draw(const Vec4& p)
    {
        const FixedSpriteArgs a = projectSpriteFixed(p);
        return {a.x, a.y, a.size, depthTag(p.z)};
    }
    static bool covers(const Sprite& sprite, const Draw& d, const PixelBuffer& screen, PixelBox& box)
    {
        FixedSpriteSpan span{};
        const bool drawn = fixedSpriteBounds(sprite, d.x, d.y, d.size, d.size, screen, span);
        box = {span.x0, span.x1, span.y0, span.y1};
        return drawn;
    }
    static Rows splat(const Vec4& p)
    {
        const int32_t top = projectPointFixed(p).y >> 10;
        return {top, top + 1};
    }
    static FixedSpriteLoop sprites(const FormSet& set) { return set.spritesFixed; }
    static PointLoop points(const FormSet& set) { return set.pointsFixed; }
    static FrameCopier copier(const FormSet& set) { return set.copyFixed; }
};

template <>
struct Form<NumberForm::Float> {
    using Draw = FloatSpriteDraw;
    static constexpr RowCosts COSTS{0, 8, 3, 0};
    static constexpr int64_t SPRITE_COST = 500;
    static constexpr bool SORTS_POINTS = true;

    static Draw draw(const Vec4& p)
    {
        const FloatSpriteArgs a = projectSpriteFloat(p);
        return {a.x, a.y, a.size, depthTag(p.z)};
    }
    static bool covers(const Sprite& sprite, const Draw& d, const PixelBuffer& screen, PixelBox& box)
    {
        FloatSpriteSpan span{};
        const bool drawn = floatSpriteBounds(sprite, d.x, d.y, d.size, d.size, screen, span);
        box = {span.x0, span.x1, span.y0, span.y1};
        return drawn;
    }
    // The rows PixelBuffer::plot writes: y and y + 1 truncated.
    static Rows splat(const Vec4& p)
    {
        const float y = projectPointFloat(p).y;
        return {static_cast<int32_t>(y), static_cast<int32_t>(y + 1.0f)};
    }
    static FloatSpriteLoop sprites(const FormSet& set) { return set.spritesFloat; }
    static PointLoop points(const FormSet& set) { return set.pointsFloat; }
    static FrameCopier copier(const FormSet& set) { return set.copyFloat; }
};

// The earliest start and the latest end of one kind of work over the members that did it.
struct Span {
    int64_t first = INT64_MAX;
    int64_t last = 0;
    void add(int64_t start, int64_t end)
    {
        if (end != 0) {
            first = start < first ? start : first;
            last = end > last ? end : last;
        }
    }
    int64_t length() const { return last > first ? last - first : 0; }
};

// Which members sort: dots_float's plotted points (or dots_fixed's plotted points put in
// place) the last one; the sprite points the one before, given three members or more.
inline bool sortsPoints(int32_t m, int32_t n) { return m == n - 1; }
inline bool sortsSprites(int32_t m, int32_t n) { return m == (n >= 3 ? n - 2 : n - 1); }

// Counts, then places: the items of `count` with keys from `keyOf` (one or two each, -1
// for none) grouped by key, the group of key k at [starts[k], starts[k + 1]).
template <typename KeysOf, typename Place>
void groupBy(int32_t count, int32_t keys, int32_t* starts, int32_t* next, KeysOf keysOf, Place place)
{
    std::memset(starts, 0, (static_cast<size_t>(keys) + 2) * sizeof(int32_t));
    int32_t* counts = starts + 1;  // counts[-1]: the items of no key
    for (int32_t i = 0; i < count; ++i) {
        const Rows k = keysOf(i);
        ++counts[k.first];
        ++counts[k.end];
    }
    starts[0] = 0;
    for (int32_t k = 0; k < keys; ++k) {
        starts[k + 1] += starts[k];
    }
    std::memcpy(next, starts, static_cast<size_t>(keys) * sizeof(int32_t));
    for (int32_t i = 0; i < count; ++i) {
        const Rows k = keysOf(i);
        if (k.first >= 0) {
            place(i, next[k.first]++);
        }
        if (k.end >= 0) {
            place(i, next[k.end]++);
        }
    }
}

// One shared tick, as every member runs it.
template <NumberForm F>
struct TickJob {
    using Draw = typename Form<F>::Draw;

    Scene& scene;
    SharedTick& shared;
    const FormSet& set;
    Mat4 matrix;
    int32_t height;
    int64_t tickStart;
    static inline thread_local int64_t copiedAt = 0, stagedAt = 0, waitedAt = 0;

    int32_t count() const { return shared.team.size(); }
    SharedTick::Member& member(int32_t k) const { return shared.members[static_cast<size_t>(k)]; }

    void operator()(int32_t m)
    {
        SharedTick::Member& me = member(m);
        Sprite sprite(*scene.sprite, Sprite::SameFrames{});
        const int64_t t0 = nowNs();
        prepare(me, sprite);
        const int64_t t1 = nowNs();
        shared.team.barrier();
        const int64_t t2 = nowNs();
        drawSprites(m, me, sprite);
        const int64_t t3 = nowNs();
        drawBands(m, me);
        const int64_t t4 = nowNs();
        static const bool trace = std::getenv("DOTS_TRACE") != nullptr;
        if (trace) {
            struct Acc {
                double v[8] = {};
                int n = 0;
            };
            static Acc acc[64];
            Acc& a = acc[m];
            const double now[8] = {(copiedAt - t0) / 1e3,
                                   (stagedAt - copiedAt) / 1e3,
                                   (t1 - stagedAt) / 1e3,
                                   (t2 - t1) / 1e3,
                                   (me.clearEnd - me.clearStart) / 1e3,
                                   (me.spritesEnd - me.spritesStart) / 1e3,
                                   (me.sortEnd - me.sortStart) / 1e3,
                                   (t4 - waitedAt) / 1e3};
            double tot = 0;
            for (int q = 0; q < 8; ++q) {
                a.v[q] += now[q];
            }
            (void)tot;
            if (++a.n == 400) {
                std::fprintf(stderr,
                             "m%d copies %5.1f stage %5.1f file %5.1f waitA %5.1f clear %5.1f sprites %5.1f "
                             "sort %5.1f bands %5.1f\n",
                             m, a.v[0] / a.n, a.v[1] / a.n, a.v[2] / a.n, a.v[3] / a.n, a.v[4] / a.n,
                             a.v[5] / a.n, a.v[6] / a.n, a.v[7] / a.n);
            }
        }
        (void)t3;
    }

    // Phase A: the member's frame copies, then chunks of the cloud transformed and
    // projected, each sprite's load under its first row; its sprites sorted out by the
    // member that draws them, its points by band.
    void prepare(SharedTick::Member& me, const Sprite& sprite)
    {
        me.clearStart = me.clearEnd = me.spritesStart = me.spritesEnd = me.sumStart = 0;
        me.pointsStart = me.pointsEnd = me.sortStart = me.sortEnd = 0;
        static const bool prebuild = std::getenv("DOTS_PRECOPY") != nullptr;
        const FrameCopier copier = prebuild ? Form<F>::copier(set) : nullptr;
        for (uint32_t f = 0; f < Sprite::FRAME_COUNT; ++f) {
            me.copies[f] = FrameCopy{};
            if (copier != nullptr && f < sprite.frameCount &&
                !copier(sprite, f, me.copies[f], me.stores[f])) {
                me.copies[f] = FrameCopy{};
            }
        }
        copiedAt = nowNs();
        auto* loads = reserve<int64_t>(me.loads, height, "the row loads");
        std::memset(loads, 0, static_cast<size_t>(height) * sizeof(int64_t));
        auto* staged = reserve<Draw>(me.staged, SPRITE_POINT_COUNT, "the sprite draws");
        auto* boxes = reserve<PixelBox>(me.stagedBoxes, SPRITE_POINT_COUNT, "the sprite boxes");
        auto* recordIndex = reserve<int32_t>(me.records, PLOTTED, "the points");
        auto* recordBands = reserve<Rows>(me.recordRows, PLOTTED, "the point rows");
        const auto* bandOf = dataOf<int32_t>(shared.bandOf);
        const RowCosts& costs = Form<F>::COSTS;
        const Vec4* source = scene.points;
        const Mat4 m = matrix;  // in registers: the records' stores cannot change it
        const PixelBuffer& screen = *scene.screen;
        int32_t stagedCount = 0;
        int32_t recordCount = 0;
        for (;;) {
            const int32_t chunk = shared.nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= CHUNKS) {
                break;
            }
            if (chunk < SPRITE_CHUNKS) {
                const int32_t first = chunk * SPRITE_CHUNK;
                const int32_t end =
                    first + SPRITE_CHUNK < SPRITE_POINT_COUNT ? first + SPRITE_CHUNK : SPRITE_POINT_COUNT;
                for (int32_t i = first; i < end; ++i) {
                    const Draw d = Form<F>::draw(transformedRecord(m, source[i], i));
                    PixelBox box{};
                    if (Form<F>::covers(sprite, d, screen, box)) {
                        staged[stagedCount] = d;
                        boxes[stagedCount++] = box;
                        const int64_t rows = box.bottom - box.top;
                        loads[box.top] += Form<F>::SPRITE_COST + costs.spriteRow * rows +
                                          costs.spritePixel * rows * (box.right - box.left);
                    }
                }
            } else {
                const int32_t first = SPRITE_POINT_COUNT + (chunk - SPRITE_CHUNKS) * POINT_CHUNK;
                const int32_t end = first + POINT_CHUNK < POINT_COUNT ? first + POINT_CHUNK : POINT_COUNT;
                for (int32_t i = first; i < end; ++i) {
                    // A splat under its top row's band, and under its lower row's where that
                    // is another; rows off the screen are under none.
                    const Rows rows = Form<F>::splat(transformedRecord(m, source[i], i));
                    const int32_t upper = rows.first >= 0 && rows.first < height ? bandOf[rows.first] : -1;
                    const int32_t lower = rows.end >= 0 && rows.end < height ? bandOf[rows.end] : -1;
                    recordIndex[recordCount] = i;
                    recordBands[recordCount++] = {upper, lower != upper ? lower : -1};
                }
            }
        }
        me.stagedCount = stagedCount;
        me.recordCount = recordCount;
        stagedAt = nowNs();

        const int32_t n = count();
        const auto* ownerOf = dataOf<int32_t>(shared.ownerOf);
        auto* sorted = reserve<Draw>(me.sorted, stagedCount, "the sprite draws");
        auto* sortedBoxes = reserve<PixelBox>(me.sortedBoxes, stagedCount, "the sprite boxes");
        auto* starts = reserve<int32_t>(me.sortedStarts, int64_t{n} + 2, "the sprites' members");
        auto* next =
            reserve<int32_t>(me.next, (n > shared.bandCount ? n : shared.bandCount) + 1, "the bands");
        groupBy(
            stagedCount, n, starts, next,
            [&](int32_t i) {
                return Rows{ownerOf[boxes[i].top], -1};
            },
            [&](int32_t i, int32_t at) {
                sorted[at] = staged[i];
                sortedBoxes[at] = boxes[i];
            });
        static const bool noPoints = std::getenv("DOTS_NOPOINTS") != nullptr;
        if (noPoints) {
            recordCount = 0;
        }
        auto* points = reserve<int32_t>(me.points, int64_t{recordCount} * 2, "the points");
        groupBy(
            recordCount, shared.bandCount,
            reserve<int32_t>(me.pointStarts, int64_t{shared.bandCount} + 2, "the bands"), next,
            [&](int32_t i) { return recordBands[i]; },
            [&](int32_t i, int32_t at) { points[at] = recordIndex[i]; });
        me.preparedEnd = nowNs();
    }

    // Phase B: the sprites that start in the member's rows, from every member, drawn whole
    // into its own buffer; then the last members' sorts.
    void drawSprites(int32_t m, SharedTick::Member& me, Sprite& sprite)
    {
        const int32_t n = count();
        auto* mine = reserve<Draw>(me.mine, SPRITE_POINT_COUNT, "the sprites");
        PixelBox cover{scene.screen->width, 0, height, 0};
        int32_t taken = 0;
        for (int32_t k = 0; k < n; ++k) {
            const SharedTick::Member& other = member(k);
            const int32_t* starts = dataOf<int32_t>(other.sortedStarts);
            const auto* draws = dataOf<Draw>(other.sorted);
            const auto* boxes = dataOf<PixelBox>(other.sortedBoxes);
            for (int32_t i = starts[m]; i < starts[m + 1]; ++i) {
                mine[taken++] = draws[i];
                const PixelBox& box = boxes[i];
                cover.left = box.left < cover.left ? box.left : cover.left;
                cover.right = box.right > cover.right ? box.right : cover.right;
                cover.top = box.top < cover.top ? box.top : cover.top;
                cover.bottom = box.bottom > cover.bottom ? box.bottom : cover.bottom;
            }
        }
        me.mineCount = taken;
        me.box = taken > 0 ? cover : PixelBox{0, 0, 0, 0};
        if (taken > 0) {
            PixelBuffer& own = *me.buffer;
            me.clearStart = nowNs();
            for (int32_t r = me.box.top; r < me.box.bottom; ++r) {
                std::memset(own.pixels + int64_t{r} * own.pitch + me.box.left, 0,
                            static_cast<size_t>(me.box.right - me.box.left) * sizeof(Pixel));
            }
            me.clearEnd = nowNs();
            me.spritesStart = me.clearEnd;
            const SpriteBand band{{me.box.top, me.box.bottom}, me.copies[0].rows > 0 ? me.copies : nullptr};
            Form<F>::sprites(set)(mine, taken, sprite, own, &band);
            me.spritesEnd = nowNs();
        }
        shared.drawn.fetch_add(1, std::memory_order_release);
        if (sortsPoints(m, n) || sortsSprites(m, n)) {
            me.sortStart = nowNs();
            if (sortsPoints(m, n)) {
                scene.transformRange(matrix, SPRITE_POINT_COUNT, POINT_COUNT);
                if (Form<F>::SORTS_POINTS) {
                    set.sort(scene.transformed, SPRITE_POINT_COUNT, POINT_COUNT - 1);
                }
            }
            if (sortsSprites(m, n)) {
                scene.transformRange(matrix, 0, SPRITE_POINT_COUNT);
                set.sort(scene.transformed, 0, SPRITE_POINT_COUNT - 1);
            }
            me.sortEnd = nowNs();
        }
    }

    // Phase C, once every member's sprites are drawn: the member's own bands, then any
    // not yet taken, from its place on round.
    void drawBands(int32_t m, SharedTick::Member& me)
    {
        const int32_t n = count();
        for (int32_t spins = 0; shared.drawn.load(std::memory_order_acquire) < n; ++spins) {
            if (spins > 1000) {
                std::this_thread::yield();
            }
        }
        waitedAt = nowNs();
        const auto* owner = dataOf<int32_t>(shared.bandOwner);
        const int32_t bands = shared.bandCount;
        for (int32_t b = 0; b < bands; ++b) {
            if (owner[b] == m) {
                drawBand(me, b);
            }
        }
        const int32_t from = static_cast<int32_t>(int64_t{bands} * m / n);
        for (int32_t k = 0; k < bands; ++k) {
            drawBand(me, (from + k) % bands);
        }
    }

    // A band of the screen: its rows the members' buffers summed, saturating, then its
    // points.
    void drawBand(SharedTick::Member& me, int32_t b)
    {
        std::atomic<int32_t>& flag = shared.taken[static_cast<size_t>(b)];
        if (flag.load(std::memory_order_relaxed) != 0 || flag.exchange(1, std::memory_order_relaxed) != 0) {
            return;
        }
        PixelBuffer& screen = *scene.screen;
        const int32_t* bandStarts = dataOf<int32_t>(shared.bandStarts);
        const int32_t first = bandStarts[b];
        const int32_t end = bandStarts[b + 1];
        const int64_t start = nowNs();
        for (int32_t r = first; r < end; ++r) {
            Pixel* row = screen.pixels + int64_t{r} * screen.pitch;
            std::memset(row, 0, static_cast<size_t>(screen.width) * sizeof(Pixel));
            for (int32_t k = 0; k < count(); ++k) {
                const SharedTick::Member& other = member(k);
                const PixelBox& box = other.box;
                if (r >= box.top && r < box.bottom) {
                    set.addPixels(row + box.left,
                                  other.buffer->pixels + int64_t{r} * other.buffer->pitch + box.left,
                                  box.right - box.left);
                }
            }
        }
        const int64_t summed = nowNs();
        // The band's points transformed again from the cloud, which nothing writes.
        int32_t total = 0;
        for (int32_t k = 0; k < count(); ++k) {
            const int32_t* starts = dataOf<int32_t>(member(k).pointStarts);
            total += starts[b + 1] - starts[b];
        }
        auto* records = reserve<Vec4>(me.bandPoints, total, "a band's points");
        const Mat4 m = matrix;
        const Vec4* source = scene.points;
        int32_t at = 0;
        for (int32_t k = 0; k < count(); ++k) {
            const int32_t* starts = dataOf<int32_t>(member(k).pointStarts);
            const int32_t* indices = dataOf<int32_t>(member(k).points);
            for (int32_t j = starts[b]; j < starts[b + 1]; ++j) {
                const int32_t i = indices[j];
                records[at++] = transformedRecord(m, source[i], i);
            }
        }
        const RowBand rows{first, end};
        if (total > 0) {
            Form<F>::points(set)(records, total, screen, &rows);
        }
        me.sumStart = me.sumStart != 0 ? me.sumStart : start;
        me.pointsStart = me.pointsStart != 0 ? me.pointsStart : summed;
        me.pointsEnd = nowNs();
    }
};

float wholeMicroseconds(int64_t ns) { return static_cast<float>(ns / 1000) * 0.001f; }

// This tick's cut of the rows among the members, from last tick's loads and times: each
// member a part of the sprites' load such that its drawing and its sort take about as
// long as any other member's, at last tick's rate; the rows evenly before there is one.
// Then the bands: each member's rows in pieces of BAND_ROWS.
void cutRows(SharedTick& s, int32_t height)
{
    const int32_t n = s.team.size();
    auto* cuts = reserve<int32_t>(s.cuts, int64_t{n} + 1, "the cut");
    auto* ownerOf = reserve<int32_t>(s.ownerOf, height, "the cut");
    auto* rowLoads = reserve<int64_t>(s.rowLoads, height, "the row loads");
    auto* shares = reserve<int64_t>(s.shares, n, "the cut");
    double load = 0.0;
    double drawNs = 0.0;
    double sortNs = 0.0;
    if (s.measured) {
        for (int32_t r = 0; r < height; ++r) {
            int64_t sum = 0;
            for (int32_t k = 0; k < n; ++k) {
                sum += dataOf<int64_t>(s.members[static_cast<size_t>(k)].loads)[r];
            }
            rowLoads[r] = sum;
            load += static_cast<double>(sum);
        }
        for (int32_t k = 0; k < n; ++k) {
            const SharedTick::Member& me = s.members[static_cast<size_t>(k)];
            drawNs += static_cast<double>(me.spritesEnd - me.spritesStart);
            sortNs += static_cast<double>(me.sortEnd - me.sortStart);
        }
    }
    if (load > 0.0 && drawNs > 0.0) {
        const double fair = (drawNs + sortNs) / n;
        for (int32_t k = 0; k < n; ++k) {
            const SharedTick::Member& me = s.members[static_cast<size_t>(k)];
            const double own = fair - static_cast<double>(me.sortEnd - me.sortStart);
            shares[k] = own > 0.0 ? static_cast<int64_t>(own) + 1 : 0;
        }
        cutBands(rowLoads, height, n, cuts, shares);
    } else {
        for (int32_t k = 0; k <= n; ++k) {
            cuts[k] = static_cast<int32_t>(int64_t{height} * k / n);
        }
    }
    int32_t bands = 0;
    for (int32_t k = 0; k < n; ++k) {
        bands += (cuts[k + 1] - cuts[k] + BAND_ROWS - 1) / BAND_ROWS;
    }
    auto* bandStarts = reserve<int32_t>(s.bandStarts, int64_t{bands} + 1, "the bands");
    auto* bandOf = reserve<int32_t>(s.bandOf, height, "the bands");
    auto* bandOwner = reserve<int32_t>(s.bandOwner, bands, "the bands");
    int32_t b = 0;
    for (int32_t k = 0; k < n; ++k) {
        for (int32_t r = cuts[k]; r < cuts[k + 1]; ++r) {
            ownerOf[r] = k;
            if ((r - cuts[k]) % BAND_ROWS == 0) {
                bandStarts[b] = r;
                bandOwner[b++] = k;
            }
            bandOf[r] = b - 1;
        }
    }
    bandStarts[bands] = height;
    s.bandCount = bands;
    if (bands > s.takenCapacity) {
        s.taken.reset(new std::atomic<int32_t>[static_cast<size_t>(bands)]);
        s.takenCapacity = bands;
    }
    for (int32_t k = 0; k < bands; ++k) {
        s.taken[static_cast<size_t>(k)].store(0, std::memory_order_relaxed);
    }
}

}  // namespace

template <NumberForm F>
void Scene::tickShared()
{
    SharedTick& s = *shared;
    const FormSet& set = formSet();
    prepareBilinearWeights();  // the fixed-point draws' table, before several could build it
    const int64_t start = nowNs();
    const int32_t members = s.team.size();
    const int32_t height = screen->height > 0 ? screen->height : 0;
    for (int32_t k = 0; k < members; ++k) {
        SharedTick::Member& me = s.members[static_cast<size_t>(k)];
        if (me.buffer == nullptr || me.buffer->width != screen->width ||
            me.buffer->height != screen->height) {
            me.buffer = std::make_unique<PixelBuffer>(screen->width, screen->height);
            s.measured = false;  // last tick's loads are of other rows
        }
    }
    cutRows(s, height);
    s.nextChunk.store(0, std::memory_order_relaxed);
    s.drawn.store(0, std::memory_order_relaxed);
    TickJob<F> job{*this, s, set, tickMatrix(), height, start};
    s.team.run(job);
    s.measured = true;
    // As the sprite loop leaves it: at the frame of the last sprite point, after the sort.
    sprite->currentFrame = depthTag(transformed[SPRITE_POINT_COUNT - 1].z);

    int64_t prepared = start;
    Span clear;
    Span sprites;
    Span sums;
    Span plotted;
    Span sorts;
    for (int32_t k = 0; k < members; ++k) {
        const SharedTick::Member& me = s.members[static_cast<size_t>(k)];
        prepared = me.preparedEnd > prepared ? me.preparedEnd : prepared;
        clear.add(me.clearStart, me.clearEnd);
        sprites.add(me.spritesStart, me.spritesEnd);
        sums.add(me.sumStart, me.pointsEnd);
        plotted.add(me.pointsStart, me.pointsEnd);
        sorts.add(me.sortStart, me.sortEnd);
    }
    const int64_t drawnEnd = sums.last > sprites.last ? sums.last : sprites.last;
    s.stages.transformNs = prepared - start;
    s.stages.renderNs = drawnEnd > prepared ? drawnEnd - prepared : 0;
    s.stages.clearNs = clear.length();
    s.stages.spritesNs = sprites.length();
    s.stages.pointsNs = plotted.length();
    s.stages.sortNs = sorts.length();
    frameStats.transformMs = wholeMicroseconds(s.stages.transformNs);
    frameStats.sortMs = wholeMicroseconds(s.stages.sortNs);
    frameStats.renderMs = wholeMicroseconds(s.stages.renderNs);
    frameStats.clearMs = wholeMicroseconds(s.stages.clearNs);
    const int64_t textStart = nowNs();
    printStats();
    updateFrameStats();
    s.stages.textNs = nowNs() - textStart;
}

template void Scene::tickShared<NumberForm::Fixed>();
template void Scene::tickShared<NumberForm::Float>();
