#include "scene/shared_tick.h"

#include <cstring>
#include <thread>

#include "base/message.h"
#include "base/platform.h"
#include "base/timer.h"
#include "gfx/sprite_draw.h"
#include "scene/bands.h"
#include "scene/forms.h"
#include "scene/scene.h"

SharedTick::SharedTick(int32_t threads) : team(threads), members(new Member[static_cast<size_t>(threads)]) {}

namespace {

// The chunks of dots_float's plotted points that the members put in place early.
constexpr int32_t POINT_CHUNK = 2048;
constexpr int32_t PLOTTED = POINT_COUNT - SPRITE_POINT_COUNT;
constexpr int32_t POINT_CHUNKS = (PLOTTED + POINT_CHUNK - 1) / POINT_CHUNK;
// The bands of the screen: a member's rows in pieces of at most this many, so that the
// members done first can take some of the others'.
constexpr int32_t BAND_ROWS = 8;
// Members plotting points: one for every eight members or part of eight; a member's points
// take about as long as an eighth of the sprites.
constexpr int32_t MEMBERS_A_POINT_RANGE = 8;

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

// What differs between the number forms: the draws, the loops, and what a sprite's drawing
// costs (units of about a tenth of a nanosecond; only their ratios count, and only for the
// speed).
template <NumberForm F>
struct Form;

template <>
struct Form<NumberForm::Fixed> {
    using Draw = FixedSpriteDraw;
    static constexpr RowCosts COSTS{0, 8, 2, 0};
    static constexpr int64_t SPRITE_COST = 500;
    static constexpr bool SORTS_POINTS = false;

    static FixedSpriteLoop sprites(const FormSet& set) { return set.spritesFixed; }
    static FixedSpriteSelect select(const FormSet& set) { return set.selectSpritesFixed; }
    static MarkedPointLoop points(const FormSet& set) { return set.markPointsFixed; }
};

template <>
struct Form<NumberForm::Float> {
    using Draw = FloatSpriteDraw;
    static constexpr RowCosts COSTS{0, 8, 3, 0};
    static constexpr int64_t SPRITE_COST = 500;
    static constexpr bool SORTS_POINTS = true;

    static FloatSpriteLoop sprites(const FormSet& set) { return set.spritesFloat; }
    static FloatSpriteSelect select(const FormSet& set) { return set.selectSpritesFloat; }
    static MarkedPointLoop points(const FormSet& set) { return set.markPointsFloat; }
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

// Who does what besides the sprites. dots_float's plotted points are sorted by the last
// member; below it (below all, for dots_fixed) come the members that plot the points; the
// sprite points are sorted by the one below those.
template <NumberForm F>
struct Roles {
    int32_t n;
    int32_t pointMembers() const
    {
        const int32_t p = 1 + (n - 1) / MEMBERS_A_POINT_RANGE;
        return p < below() ? p : below();
    }
    int32_t below() const { return F == NumberForm::Float && n >= 3 ? n - 1 : n; }
    // Which range of the points member m plots, or -1.
    int32_t pointRange(int32_t m) const
    {
        const int32_t j = below() - 1 - m;
        return j >= 0 && j < pointMembers() ? j : -1;
    }
    bool sortsPoints(int32_t m) const { return F == NumberForm::Float && m == n - 1; }
    // The one below the members that plot, so that it does not plot as well.
    bool sortsSprites(int32_t m) const
    {
        const int32_t j = below() - 1 - pointMembers();
        return m == (j >= 0 ? j : 0);
    }
};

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

    int32_t count() const { return shared.team.size(); }
    SharedTick::Member& member(int32_t k) const { return shared.members[static_cast<size_t>(k)]; }

    void operator()(int32_t m)
    {
        SharedTick::Member& me = member(m);
        Sprite sprite(*scene.sprite, Sprite::SameFrames{});
        sprite.prepared = shared.frames.owner != nullptr ? &shared.frames : nullptr;
        me.preparedEnd = me.clearStart = me.clearEnd = me.spritesStart = me.spritesEnd = 0;
        me.pointsStart = me.pointsEnd = me.sortStart = me.sortEnd = me.sumEnd = 0;
        if (F == NumberForm::Float && shared.pointsEarly) {
            placePoints();
            shared.team.barrier();  // the sort starts once all are in place
        }
        drawSprites(m, me, sprite);
        const Roles<F> roles{count()};
        const int32_t range = roles.pointRange(m);
        if (range >= 0) {
            plotPoints(me, range, roles.pointMembers());
        }
        shared.drawn.fetch_add(1, std::memory_order_release);
        sort(m, me, roles);
        addBands(m, me);
    }

    // When the sort of dots_float's plotted points is the longest work of any member,
    // their records are put in place first, all members sharing the work a chunk at a
    // time, and the sort starts as soon as they are. Otherwise the member that sorts them
    // puts them in place itself: stored by others, they would wait for the lines it sorted
    // them in last tick.
    void placePoints()
    {
        const Mat4 m = matrix;  // in registers: the records' stores cannot change it
        for (;;) {
            const int32_t chunk = shared.nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= POINT_CHUNKS) {
                break;
            }
            const int32_t from = SPRITE_POINT_COUNT + chunk * POINT_CHUNK;
            const int32_t to = from + POINT_CHUNK < POINT_COUNT ? from + POINT_CHUNK : POINT_COUNT;
            transformRecords(m, scene.points, from, to, scene.transformed + from);
        }
    }

    // The sprites that start in the member's rows, taken from the whole cloud, drawn whole
    // into its own buffer.
    void drawSprites(int32_t m, SharedTick::Member& me, Sprite& sprite)
    {
        const int32_t* cuts = dataOf<int32_t>(shared.cuts);
        const int32_t ownRows = cuts[m + 1] - cuts[m];
        auto* mine = reserve<Draw>(me.mine, SPRITE_POINT_COUNT, "the sprites");
        auto* boxes = reserve<PixelBox>(me.mineBoxes, SPRITE_POINT_COUNT, "the sprite boxes");
        const int32_t taken = ownRows > 0
                                  ? Form<F>::select(set)(matrix, scene.points, SPRITE_POINT_COUNT, cuts[m],
                                                         cuts[m + 1], sprite, *scene.screen, mine, boxes)
                                  : 0;
        me.preparedEnd = nowNs();
        // The loads of the member's rows, for the next tick's cut: its sprites start in
        // them, and each row has one member, so the rows' loads are all written here;
        // summed apart first, as the rows at each end share lines with the neighbours'.
        int64_t* loads = reserve<int64_t>(me.loads, ownRows, "the row loads");
        std::memset(loads, 0, static_cast<size_t>(ownRows) * sizeof(int64_t));
        const RowCosts& costs = Form<F>::COSTS;
        PixelBox cover{scene.screen->width, 0, height, 0};
        for (int32_t i = 0; i < taken; ++i) {
            const PixelBox& box = boxes[i];
            const int64_t rows = box.bottom - box.top;
            loads[box.top - cuts[m]] += Form<F>::SPRITE_COST + costs.spriteRow * rows +
                                        costs.spritePixel * rows * (box.right - box.left);
            cover.left = box.left < cover.left ? box.left : cover.left;
            cover.right = box.right > cover.right ? box.right : cover.right;
            cover.top = box.top < cover.top ? box.top : cover.top;
            cover.bottom = box.bottom > cover.bottom ? box.bottom : cover.bottom;
        }
        std::memcpy(static_cast<int64_t*>(shared.rowLoads.data) + cuts[m], loads,
                    static_cast<size_t>(ownRows) * sizeof(int64_t));
        me.mineCount = taken;
        me.box = taken > 0 ? cover : PixelBox{0, 0, 0, 0};
        if (taken == 0) {
            return;
        }
        PixelBuffer& own = *me.sprites;
        me.clearStart = nowNs();
        for (int32_t r = me.box.top; r < me.box.bottom; ++r) {
            std::memset(own.pixels + int64_t{r} * own.pitch + me.box.left, 0,
                        static_cast<size_t>(me.box.right - me.box.left) * sizeof(Pixel));
        }
        me.clearEnd = nowNs();
        me.spritesStart = me.clearEnd;
        const RowBand band{me.box.top, me.box.bottom};
        Form<F>::sprites(set)(mine, taken, sprite, own, &band);
        me.spritesEnd = nowNs();
    }

    // Phase B: the member's range of the points, plotted marked into its own plane, with
    // the rows they may reach. dots_fixed's points take their place in Scene::transformed
    // on the way, as nobody else writes them there; dots_float's are being sorted there, so
    // the member transforms its own.
    void plotPoints(SharedTick::Member& me, int32_t range, int32_t ranges)
    {
        me.pointsStart = nowNs();
        const int32_t first = SPRITE_POINT_COUNT + static_cast<int32_t>(int64_t{PLOTTED} * range / ranges);
        const int32_t end =
            SPRITE_POINT_COUNT + static_cast<int32_t>(int64_t{PLOTTED} * (range + 1) / ranges);
        Vec4* records = F == NumberForm::Fixed ? scene.transformed + first
                                               : reserve<Vec4>(me.records, PLOTTED, "the points");
        transformRecords(matrix, scene.points, first, end, records);
        // Last tick's marks cleared by the member, whose cache then holds the rows it plots.
        MarkPlane& own = *me.points;
        own.clear(me.pointTop, me.pointBottom);
        RowBand touched{0, 0};
        if (end > first) {
            Form<F>::points(set)(records, end - first, own, touched);
        }
        // The rows the marks lie in, within the buffer: off it the plot wrote nothing of its.
        me.pointTop = touched.top > 0 ? (touched.top < height ? touched.top : height) : 0;
        me.pointBottom =
            touched.bottom < height ? (touched.bottom > me.pointTop ? touched.bottom : me.pointTop) : height;
        me.pointsEnd = nowNs();
    }

    // Phase B: the records put in place (but for plotted points put there in phase A) and
    // sorted, by the members whose part that is.
    void sort(int32_t m, SharedTick::Member& me, const Roles<F>& roles)
    {
        if (!roles.sortsPoints(m) && !roles.sortsSprites(m)) {
            return;
        }
        me.sortStart = nowNs();
        if (roles.sortsPoints(m)) {
            if (!shared.pointsEarly) {
                scene.transformRange(matrix, SPRITE_POINT_COUNT, POINT_COUNT);
            }
            set.sort(scene.transformed, SPRITE_POINT_COUNT, POINT_COUNT - 1);
        }
        if (roles.sortsSprites(m)) {
            scene.transformRange(matrix, 0, SPRITE_POINT_COUNT);
            set.sort(scene.transformed, 0, SPRITE_POINT_COUNT - 1);
        }
        me.sortEnd = nowNs();
    }

    // Phase C, once every member has drawn: the member's own bands, then any not yet
    // taken.
    void addBands(int32_t m, SharedTick::Member& me)
    {
        const int32_t n = count();
        for (int32_t spins = 0; shared.drawn.load(std::memory_order_acquire) < n; ++spins) {
            if (spins > 1000) {
                std::this_thread::yield();
            }
        }
        const auto* owner = dataOf<int32_t>(shared.bandOwner);
        const int32_t bands = shared.bandCount;
        for (int32_t b = 0; b < bands; ++b) {
            if (owner[b] == m) {
                addBand(me, b);
            }
        }
        // Then any left, from the screen's top down or its bottom up, half the members from
        // each end: the cloud lies in the middle rows, whose bands hold most of the buffers'
        // pixels and are best added by the members whose buffers they are.
        for (int32_t k = 0; k < bands; ++k) {
            addBand(me, m % 2 == 0 ? k : bands - 1 - k);
        }
    }

    // A band of the screen: its rows cleared, every sprite buffer that covers them added,
    // then every plane of points.
    void addBand(SharedTick::Member& me, int32_t b)
    {
        std::atomic<int32_t>& flag = shared.taken[static_cast<size_t>(b)];
        if (flag.load(std::memory_order_relaxed) != 0 || flag.exchange(1, std::memory_order_relaxed) != 0) {
            return;
        }
        PixelBuffer& screen = *scene.screen;
        const int32_t* bandStarts = dataOf<int32_t>(shared.bandStarts);
        for (int32_t r = bandStarts[b]; r < bandStarts[b + 1]; ++r) {
            Pixel* row = screen.pixels + int64_t{r} * screen.pitch;
            std::memset(row, 0, static_cast<size_t>(screen.width) * sizeof(Pixel));
            for (int32_t k = 0; k < count(); ++k) {
                const SharedTick::Member& other = member(k);
                const PixelBox& box = other.box;
                if (r >= box.top && r < box.bottom) {
                    set.addPixels(row + box.left,
                                  other.sprites->pixels + int64_t{r} * other.sprites->pitch + box.left,
                                  box.right - box.left);
                }
            }
            for (int32_t k = 0; k < count(); ++k) {
                const SharedTick::Member& other = member(k);
                if (r >= other.pointTop && r < other.pointBottom) {
                    set.addMarkedGreys(row, other.points->cells + int64_t{r} * other.points->pitch,
                                       screen.width);
                }
            }
        }
        me.sumEnd = nowNs();
    }
};

float wholeMicroseconds(int64_t ns) { return static_cast<float>(ns / 1000) * 0.001f; }

// This tick's cut of the rows among the members, from last tick's loads and times: each
// member a part of the sprites' load such that its clear, drawing, points and sort take
// about as long as any other member's, at the rate of its last tick; the rows evenly
// before there is a last tick. Then the bands: each member's rows in pieces of BAND_ROWS.
// And whether the plotted points are put in place in phase A, for `pointSorter` (-1:
// none) to sort.
void cutRows(SharedTick& s, int32_t height, int32_t pointSorter)
{
    const int32_t n = s.team.size();
    auto* cuts = reserve<int32_t>(s.cuts, int64_t{n} + 1, "the cut");
    auto* rowLoads = reserve<int64_t>(s.rowLoads, height, "the row loads");
    auto* shares = reserve<int64_t>(s.shares, n, "the cut");
    double load = 0.0;
    double drawNs = 0.0;
    double otherNs = 0.0;
    if (s.measured) {
        for (int32_t r = 0; r < height; ++r) {
            load += static_cast<double>(rowLoads[r]);
        }
        for (int32_t k = 0; k < n; ++k) {
            const SharedTick::Member& me = s.members[static_cast<size_t>(k)];
            drawNs += static_cast<double>(me.spritesEnd - me.spritesStart);
            otherNs += static_cast<double>(me.otherNs);
        }
    }
    if (load > 0.0 && drawNs > 0.0) {
        const double fair = (drawNs + otherNs) / n;
        // Early when the member that sorts them has more to do than a fair share: then it
        // draws nothing, and the tick waits for its sort.
        s.pointsEarly = pointSorter >= 0 &&
                        static_cast<double>(s.members[static_cast<size_t>(pointSorter)].otherNs) >= fair;
        // Each member's time in load at the rate its own rows were drawn last tick: a unit
        // of load costs more in the sparse rows at the cloud's edges than in its middle.
        const double meanRate = drawNs / load;
        for (int32_t k = 0; k < n; ++k) {
            const SharedTick::Member& me = s.members[static_cast<size_t>(k)];
            double itsLoad = 0.0;
            for (int32_t r = cuts[k]; r < cuts[k + 1]; ++r) {
                itsLoad += static_cast<double>(rowLoads[r]);
            }
            const auto itsNs = static_cast<double>(me.spritesEnd - me.spritesStart);
            const double rate = itsLoad > 0.0 && itsNs > 0.0 ? itsNs / itsLoad : meanRate;
            const double own = (fair - static_cast<double>(me.otherNs)) / rate;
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
    auto* bandOwner = reserve<int32_t>(s.bandOwner, bands, "the bands");
    // Written only where they change: every member reads them, and a line written anew
    // each tick would have to be fetched back from this core by each.
    const auto keep = [](int32_t& at, int32_t value) {
        if (at != value) {
            at = value;
        }
    };
    int32_t b = 0;
    for (int32_t k = 0; k < n; ++k) {
        for (int32_t r = cuts[k]; r < cuts[k + 1]; ++r) {
            if ((r - cuts[k]) % BAND_ROWS == 0) {
                keep(bandStarts[b], r);
                keep(bandOwner[b++], k);
            }
        }
    }
    keep(bandStarts[bands], height);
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
    // Only the members that plot points have a buffer for them: with many threads, a buffer
    // of the screen's size each would be most of the memory the tick takes.
    const Roles<F> roles{members};
    for (int32_t k = 0; k < members; ++k) {
        SharedTick::Member& me = s.members[static_cast<size_t>(k)];
        if (me.sprites == nullptr || me.sprites->width != screen->width ||
            me.sprites->height != screen->height) {
            me.sprites = std::make_unique<PixelBuffer>(screen->width, screen->height);
            me.points.reset();
            me.pointTop = me.pointBottom = 0;
            s.measured = false;  // last tick's loads are of other rows
        }
        if (roles.pointRange(k) >= 0 && me.points == nullptr) {
            me.points = std::make_unique<MarkPlane>(screen->width, screen->height);
            me.pointTop = me.pointBottom = 0;
        }
    }
    s.pointsEarly = false;
    cutRows(s, height, F == NumberForm::Float ? members - 1 : -1);
    if (s.early != SharedTick::Early::ByTimes) {
        s.pointsEarly = s.early == SharedTick::Early::Always;
    }
    // The frame copies once, not once a thread and a tick: the sheet is fixed once loaded,
    // and they are built again only for another set, number form or sheet.
    const bool fixed = F == NumberForm::Fixed;
    const void* sheet = sprite->sheet != nullptr ? sprite->sheet->pixels : nullptr;
    if (s.framesSet != &set || s.framesFixed != fixed || s.frames.sheet != sheet) {
        const FramePreparer prepare = fixed ? set.prepareFixed : set.prepareFloat;
        s.frames.owner = nullptr;
        if (prepare != nullptr && sheet != nullptr) {
            prepare(*sprite, s.frames);
        }
        s.frames.sheet = sheet;
        s.framesSet = &set;
        s.framesFixed = fixed;
    }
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
    Span plotted;
    Span sorts;
    int64_t done = 0;
    for (int32_t k = 0; k < members; ++k) {
        SharedTick::Member& me = s.members[static_cast<size_t>(k)];
        prepared = me.preparedEnd > prepared ? me.preparedEnd : prepared;
        clear.add(me.clearStart, me.clearEnd);
        sprites.add(me.spritesStart, me.spritesEnd);
        plotted.add(me.pointsStart, me.pointsEnd);
        sorts.add(me.sortStart, me.sortEnd);
        done = me.sumEnd > done ? me.sumEnd : done;
        me.otherNs =
            (me.clearEnd - me.clearStart) + (me.pointsEnd - me.pointsStart) + (me.sortEnd - me.sortStart);
    }
    s.stages.transformNs = prepared - start;
    s.stages.renderNs = done > prepared ? done - prepared : 0;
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
