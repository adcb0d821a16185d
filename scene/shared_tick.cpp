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
// The screen's bands, summed and plotted one at a time by whoever takes them.
constexpr int32_t BAND_ROWS = 16;

// Rows [first, end) of a sprite's draw; of a splat, its top and lower row.
struct Rows {
    int32_t first;
    int32_t end;
};

using Box = PixelBox;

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

// What differs between the number forms: the draws, the rows they cover, the loops, and
// what a sprite's drawing costs (in tenths of a nanosecond or so; only their ratios count).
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
    static bool covers(const Sprite& sprite, const Draw& d, const PixelBuffer& screen, Box& box)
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
    static bool covers(const Sprite& sprite, const Draw& d, const PixelBuffer& screen, Box& box)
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

// One shared tick, as every member runs it.
template <NumberForm F>
struct TickJob {
    using Draw = typename Form<F>::Draw;

    Scene& scene;
    SharedTick& shared;
    const FormSet& set;
    Mat4 matrix;
    int32_t height;
    int32_t bands;          // of the screen, BAND_ROWS each
    const int64_t* shares;  // each member's part of the sprites
    int64_t shareTotal;
    int64_t tickStart;
    static inline thread_local int64_t copiedAt = 0, cutAt = 0, scannedAt = 0, waitedAt = 0;

    int32_t count() const { return shared.team.size(); }
    const PixelBuffer& screen() const { return *scene.screen; }
    SharedTick::Member& member(int32_t k) const { return shared.members[static_cast<size_t>(k)]; }

    void operator()(int32_t m)
    {
        SharedTick::Member& me = member(m);
        Sprite sprite(*scene.sprite, Sprite::SameFrames{});
        const int64_t t0 = nowNs();
        prepare(me, sprite, m);
        const int64_t t1 = nowNs();
        shared.team.barrier();
        const int64_t t2 = nowNs();
        take(m, me);
        const int64_t t3 = nowNs();
        shared.team.barrier();
        const int64_t t4 = nowNs();
        draw(m, me, sprite);
        const int64_t t5 = nowNs();
        static const bool trace = std::getenv("DOTS_TRACE") != nullptr;
        if (trace) {
            std::fprintf(
                stderr,
                "m%d start %.1f A %.1f (copies %.1f) wait %.1f B %.1f (cut %.1f scan %.1f clear %.1f file "
                "%.1f) wait %.1f C %.1f sprites %.1f sort %.1f C2 %.1f sprites %d load %lld\n",
                m, (t0 - tickStart) / 1e3, (t1 - t0) / 1e3, (copiedAt - t0) / 1e3, (t2 - t1) / 1e3,
                (t3 - t2) / 1e3, (cutAt - t2) / 1e3, (scannedAt - cutAt) / 1e3,
                (me.clearEnd - me.clearStart) / 1e3, (t3 - me.clearEnd) / 1e3, (t4 - t3) / 1e3,
                (t5 - t4) / 1e3, (me.spritesEnd - me.spritesStart) / 1e3, (me.sortEnd - me.sortStart) / 1e3,
                (t5 - waitedAt) / 1e3, me.spriteCount, (long long)me.spriteLoad);
        }
    }

    // Phase A: the member's frame copies, then chunks of the cloud transformed and
    // projected, with the sprites' loads.
    void prepare(SharedTick::Member& me, Sprite& sprite, int32_t memberIndex)
    {
        me.drawCount = me.recordCount = me.spriteCount = 0;
        me.clearStart = me.clearEnd = me.spritesStart = me.spritesEnd = 0;
        me.pointsStart = me.pointsEnd = me.sortStart = me.sortEnd = me.sumStart = 0;
        const FrameCopier copier = Form<F>::copier(set);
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
        auto* draws = reserve<Draw>(me.draws, SPRITE_POINT_COUNT, "the sprite draws");
        auto* boxes = reserve<Box>(me.boxes, SPRITE_POINT_COUNT, "the sprite boxes");
        auto* records = reserve<Vec4>(me.records, PLOTTED, "the points");
        auto* recordRows = reserve<Rows>(me.recordRows, PLOTTED, "the point rows");
        const RowCosts& costs = Form<F>::COSTS;
        const Vec4* source = scene.points;
        const Mat4 m = matrix;  // in registers: the records' stores cannot change it
        const PixelBuffer& screen = *scene.screen;
        int32_t drawCount = 0;
        int32_t recordCount = 0;
        static const bool dynamicChunks = std::getenv("DOTS_DYN") != nullptr;
        int32_t staticChunk = static_cast<int32_t>(int64_t{CHUNKS} * memberIndex / count());
        const int32_t staticEnd = static_cast<int32_t>(int64_t{CHUNKS} * (memberIndex + 1) / count());
        for (;;) {
            const int32_t chunk = dynamicChunks ? shared.nextChunk.fetch_add(1, std::memory_order_relaxed)
                                                : (staticChunk < staticEnd ? staticChunk++ : CHUNKS);
            if (chunk >= CHUNKS) {
                break;
            }
            if (chunk < SPRITE_CHUNKS) {
                const int32_t first = chunk * SPRITE_CHUNK;
                const int32_t end =
                    first + SPRITE_CHUNK < SPRITE_POINT_COUNT ? first + SPRITE_CHUNK : SPRITE_POINT_COUNT;
                for (int32_t i = first; i < end; ++i) {
                    const Draw d = Form<F>::draw(transformedRecord(m, source[i], i));
                    Box box{};
                    if (Form<F>::covers(sprite, d, screen, box)) {
                        draws[drawCount] = d;
                        boxes[drawCount++] = box;
                        const int64_t rows = box.bottom - box.top;
                        loads[box.top] += Form<F>::SPRITE_COST + costs.spriteRow * rows +
                                          costs.spritePixel * rows * (box.right - box.left);
                    }
                }
            } else {
                const int32_t first = SPRITE_POINT_COUNT + (chunk - SPRITE_CHUNKS) * POINT_CHUNK;
                const int32_t end = first + POINT_CHUNK < POINT_COUNT ? first + POINT_CHUNK : POINT_COUNT;
                for (int32_t i = first; i < end; ++i) {
                    const Vec4 t = transformedRecord(m, source[i], i);
                    records[recordCount] = t;
                    recordRows[recordCount++] = Form<F>::splat(t);
                }
            }
        }
        me.drawCount = drawCount;
        me.recordCount = recordCount;
        me.preparedEnd = nowNs();
    }

    // Phase B: the rows of the sprites each member draws, from every member's loads; this
    // member's sprites taken from every member's records and their rows of its buffer
    // cleared; its points filed under the screen's bands.
    void take(int32_t m, SharedTick::Member& me)
    {
        auto* rowLoads = reserve<int64_t>(me.rowLoads, height, "the row loads");
        for (int32_t r = 0; r < height; ++r) {
            int64_t sum = 0;
            for (int32_t k = 0; k < count(); ++k) {
                sum += dataOf<int64_t>(member(k).loads)[r];
            }
            rowLoads[r] = sum;
        }
        auto* cuts = reserve<int32_t>(me.cuts, int64_t{count()} + 1, "the rows");
        cutBands(rowLoads, height, count(), cuts, shares);
        cutAt = nowNs();

        // The sprites whose first row is in the member's range, and the box they cover.
        auto* mine = reserve<Draw>(me.sprites, SPRITE_POINT_COUNT, "the sprites");
        Box cover{screen().width, 0, height, 0};
        int32_t taken = 0;
        const int32_t from = cuts[m];
        const int32_t to = cuts[m + 1];
        for (int32_t k = 0; k < count(); ++k) {
            const SharedTick::Member& other = member(k);
            const auto* draws = dataOf<Draw>(other.draws);
            const auto* boxes = dataOf<Box>(other.boxes);
            const int32_t staged = other.drawCount;
            for (int32_t i = 0; i < staged; ++i) {
                const Box box = boxes[i];
                if (box.top >= from && box.top < to) {
                    mine[taken++] = draws[i];
                    cover.left = box.left < cover.left ? box.left : cover.left;
                    cover.right = box.right > cover.right ? box.right : cover.right;
                    cover.top = box.top < cover.top ? box.top : cover.top;
                    cover.bottom = box.bottom > cover.bottom ? box.bottom : cover.bottom;
                }
            }
        }
        me.spriteCount = taken;
        me.box = taken > 0 ? cover : Box{0, 0, 0, 0};
        me.clearStart = nowNs();
        PixelBuffer& own = *me.buffer;
        for (int32_t r = me.box.top; r < me.box.bottom; ++r) {
            std::memset(own.pixels + int64_t{r} * own.pitch + me.box.left, 0,
                        static_cast<size_t>(me.box.right - me.box.left) * sizeof(Pixel));
        }
        me.clearEnd = nowNs();
        me.spriteLoad = 0;
        for (int32_t r = from; r < to; ++r) {
            me.spriteLoad += rowLoads[r];
        }

        // A splat under its top row's band, and under its lower row's where that is
        // another; rows off the screen are under none. Counted, then placed: the member's
        // points of band b are [starts[b], starts[b + 1]) of its list.
        const auto* records = dataOf<Vec4>(me.records);
        auto* recordRows = static_cast<Rows*>(me.recordRows.data);
        auto* starts = reserve<int32_t>(me.pointStarts, int64_t{bands} + 2, "the bands");
        std::memset(starts, 0, (static_cast<size_t>(bands) + 2) * sizeof(int32_t));
        const int32_t recordCount = me.recordCount;
        int32_t* counts = starts + 1;  // counts[-1]: the splats under no band, left out
        for (int32_t i = 0; i < recordCount; ++i) {
            const Rows rows = recordRows[i];
            const int32_t upper = rows.first >= 0 && rows.first < height ? rows.first / BAND_ROWS : -1;
            int32_t lower = rows.end >= 0 && rows.end < height ? rows.end / BAND_ROWS : -1;
            lower = lower != upper ? lower : -1;
            recordRows[i] = {upper, lower};  // from here on, bands
            ++counts[upper];
            ++counts[lower];
        }
        starts[0] = 0;
        for (int32_t b = 0; b < bands; ++b) {
            starts[b + 1] += starts[b];
        }
        auto* points = reserve<Vec4>(me.points, starts[bands], "the points");
        auto* next = reserve<int32_t>(me.next, bands, "the bands");
        std::memcpy(next, starts, static_cast<size_t>(bands) * sizeof(int32_t));
        for (int32_t i = 0; i < recordCount; ++i) {
            const Rows under = recordRows[i];
            if (under.first >= 0) {
                points[next[under.first]++] = records[i];
            }
            if (under.end >= 0) {
                points[next[under.end]++] = records[i];
            }
        }
    }

    // Phase C: the records into place and sorted, by the last members; the sprites into the
    // members' buffers; then, once every member has drawn its sprites, the bands.
    void draw(int32_t m, SharedTick::Member& me, Sprite& sprite)
    {
        const int32_t n = count();
        if (me.spriteCount > 0) {
            me.spritesStart = nowNs();
            const SpriteBand band{{me.box.top, me.box.bottom}, me.copies};
            Form<F>::sprites(set)(dataOf<Draw>(me.sprites), me.spriteCount, sprite, *me.buffer, &band);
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
        for (int32_t spins = 0; shared.drawn.load(std::memory_order_acquire) < n; ++spins) {
            if (spins > 1000) {
                std::this_thread::yield();
            }
        }
        waitedAt = nowNs();
        // The bands from the member's place on round, so that members start apart.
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
        const int32_t first = b * BAND_ROWS;
        const int32_t end = first + BAND_ROWS < height ? first + BAND_ROWS : height;
        const int64_t start = nowNs();
        for (int32_t r = first; r < end; ++r) {
            Pixel* row = screen.pixels + int64_t{r} * screen.pitch;
            std::memset(row, 0, static_cast<size_t>(screen.width) * sizeof(Pixel));
            for (int32_t k = 0; k < count(); ++k) {
                const SharedTick::Member& other = member(k);
                const Box& box = other.box;
                if (r >= box.top && r < box.bottom) {
                    set.addPixels(row + box.left,
                                  other.buffer->pixels + int64_t{r} * other.buffer->pitch + box.left,
                                  box.right - box.left);
                }
            }
        }
        const int64_t summed = nowNs();
        const RowBand rows{first, end};
        const PointLoop plot = Form<F>::points(set);
        for (int32_t k = 0; k < count(); ++k) {
            const int32_t* starts = dataOf<int32_t>(member(k).pointStarts);
            const int32_t length = starts[b + 1] - starts[b];
            if (length > 0) {
                plot(dataOf<Vec4>(member(k).points) + starts[b], length, screen, &rows);
            }
        }
        me.sumStart = me.sumStart != 0 ? me.sumStart : start;
        me.pointsStart = me.pointsStart != 0 ? me.pointsStart : summed;
        me.pointsEnd = nowNs();
    }
};

float wholeMicroseconds(int64_t ns) { return static_cast<float>(ns / 1000) * 0.001f; }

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
    const int32_t bands = (height + BAND_ROWS - 1) / BAND_ROWS;
    if (bands > s.bandCapacity) {
        s.taken.reset(new std::atomic<int32_t>[static_cast<size_t>(bands)]);
        s.bandCapacity = bands;
    }
    for (int32_t b = 0; b < bands; ++b) {
        s.taken[static_cast<size_t>(b)].store(0, std::memory_order_relaxed);
    }
    // Each member's part of the sprites: an equal part of last tick's drawing and sorting,
    // less its own sort, at the rate its sprites were drawn then. Only the speed hangs on it.
    int64_t shares[Team::MAX_MEMBERS];
    double load = 0.0;
    double drawNs = 0.0;
    double sortNs = 0.0;
    for (int32_t k = 0; k < members; ++k) {
        SharedTick::Member& me = s.members[static_cast<size_t>(k)];
        if (me.buffer == nullptr || me.buffer->width != screen->width ||
            me.buffer->height != screen->height) {
            me.buffer = std::make_unique<PixelBuffer>(screen->width, screen->height);
        }
        load += static_cast<double>(me.spriteLoad);
        drawNs += static_cast<double>(me.spriteNs);
        sortNs += static_cast<double>(me.sortNs);
    }
    const double fair = (drawNs + sortNs) / members;
    for (int32_t k = 0; k < members; ++k) {
        const double own =
            drawNs > 0.0 ? fair - static_cast<double>(s.members[static_cast<size_t>(k)].sortNs) : 1.0;
        shares[k] = own > 0.0 ? static_cast<int64_t>(own * 1000.0) + 1 : 0;
    }
    (void)load;
    const int64_t shareTotal = 0;
    s.nextChunk.store(0, std::memory_order_relaxed);
    s.drawn.store(0, std::memory_order_relaxed);
    TickJob<F> job{*this, s, set, tickMatrix(), height, bands, shares, shareTotal, start};
    s.team.run(job);
    // As the sprite loop leaves it: at the frame of the last sprite point, after the sort.
    sprite->currentFrame = depthTag(transformed[SPRITE_POINT_COUNT - 1].z);

    int64_t prepared = start;
    Span clear;
    Span sprites;
    Span sums;
    Span plotted;
    Span sorts;
    for (int32_t k = 0; k < members; ++k) {
        SharedTick::Member& me = s.members[static_cast<size_t>(k)];
        prepared = me.preparedEnd > prepared ? me.preparedEnd : prepared;
        clear.add(me.clearStart, me.clearEnd);
        sprites.add(me.spritesStart, me.spritesEnd);
        sums.add(me.sumStart, me.pointsEnd);
        plotted.add(me.pointsStart, me.pointsEnd);
        sorts.add(me.sortStart, me.sortEnd);
        me.sortNs = me.sortEnd - me.sortStart;
        me.spriteNs = me.spritesEnd - me.spritesStart;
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
