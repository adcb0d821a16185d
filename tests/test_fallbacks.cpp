// The fast forms' ways out when their scratch memory cannot be had: every set's sprite
// loops, point loops and sort, run once with each of their reservations failing in turn and
// once with all of them failing, must give the reference's bytes. Each of those runs also
// shows the memory coming back: the failed reservation drops the block held, and the next
// run grows it again.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "gfx/points.h"
#include "gfx/sprite.h"
#include "gfx/sprite_draw.h"
#include "scene/forms.h"
#include "tests/forms_support.h"

namespace {

using namespace dots_test;

// The inputs every row of the table draws or sorts: a 512-pixel sheet (the fixed-point draw
// needs that width) of glows on a faint halo with one byte of 128 or more, draws of every
// frame, narrow, clipped and whole ones, points, and records with many equal keys.
struct Inputs {
    PixelBuffer sheet{512, 96};
    Sprite sprite{&sheet};
    std::vector<FixedSpriteDraw> fixedDraws;
    std::vector<FloatSpriteDraw> floatDraws;
    std::vector<Vec4> points;
    std::vector<Vec4> records;

    Inputs()
    {
        Random random(0xFA11BAC);
        for (int32_t y = 0; y < sheet.height; ++y) {
            for (int32_t x = 0; x < sheet.width; ++x) {
                const int32_t dx = x % 128 - 64;
                const int32_t dy = y - 48;
                const bool glow = dx * dx + dy * dy < 1600;
                sheet.pixels[y * sheet.pitch + x] =
                    static_cast<Pixel>(random.next()) & (glow ? 0x7F7F7F7Fu : 0x01010101u);
            }
        }
        sheet.pixels[40 * sheet.pitch + 3 * 128 + 60] = 0x90FF8020u;  // frame 3 the general way
        for (int32_t i = 0; i < 160; ++i) {
            const auto frame = static_cast<uint32_t>(random.range(0, 3));
            const int32_t size =
                i % 10 == 0 ? random.range(512, 6 * 1024) : random.range(8 * 1024, 70 * 1024);
            fixedDraws.push_back(
                {random.range(-70 * 1024, 1290 * 1024), random.range(-70 * 1024, 730 * 1024), size, frame});
            const float side = static_cast<float>(size) / 1024.0f;
            floatDraws.push_back(
                {random.unit() * 1360.0f - 70.0f, random.unit() * 800.0f - 70.0f, side, frame});
        }
        for (int32_t i = 0; i < 3000; ++i) {
            // At depths 4 to 6 these land well inside the 1280 x 720 screen.
            points.push_back({random.unit() * 1.4f - 0.7f, random.unit() * 0.8f - 0.4f,
                              random.unit() * 2.0f - 1.0f, 1.0f});
        }
        for (int32_t i = 0; i < 5000; ++i) {
            // Keys of 1/64 steps: many equal, so the sort needs its partitions.
            records.push_back({static_cast<float>(i), static_cast<float>(random.range(0, 400)) / 64.0f,
                               random.unit(), static_cast<float>(i % 7)});
        }
    }
};

// One row of the table: what it runs, on the target, with a set's forms.
struct Row {
    const char* name;
    bool reserves;  // whether its fast forms take scratch memory at all
    std::function<void(const FormSet&, Inputs&, PixelBuffer&, std::vector<Vec4>&)> run;
};

const std::vector<Row>& rows()
{
    static const std::vector<Row> table = {
        {"fixed sprite loop", true,
         [](const FormSet& set, Inputs& in, PixelBuffer& target, std::vector<Vec4>&) {
             set.spritesFixed(in.fixedDraws.data(), static_cast<int32_t>(in.fixedDraws.size()), in.sprite,
                              target, nullptr);
         }},
        {"float sprite loop", true,
         [](const FormSet& set, Inputs& in, PixelBuffer& target, std::vector<Vec4>&) {
             set.spritesFloat(in.floatDraws.data(), static_cast<int32_t>(in.floatDraws.size()), in.sprite,
                              target, nullptr);
         }},
        {"fixed point loop", false,
         [](const FormSet& set, Inputs& in, PixelBuffer& target, std::vector<Vec4>&) {
             set.pointsFixed(in.points.data(), static_cast<int32_t>(in.points.size()), target);
         }},
        {"float point loop", false,
         [](const FormSet& set, Inputs& in, PixelBuffer& target, std::vector<Vec4>&) {
             set.pointsFloat(in.points.data(), static_cast<int32_t>(in.points.size()), target);
         }},
        {"sort", true,
         [](const FormSet& set, Inputs&, PixelBuffer&, std::vector<Vec4>& records) {
             set.sort(records.data(), 0, static_cast<int32_t>(records.size()) - 1);
         }},
    };
    return table;
}

const FormSet& referenceSet()
{
    for (const FormSet* set : formSets()) {
        if (std::strcmp(set->name, "reference") == 0) {
            return *set;
        }
    }
    ADD_FAILURE() << "no reference set";
    return *formSets()[0];
}

// The row run by `set` on a target of random bytes, alpha included, and on the records.
void runRow(const Row& row, const FormSet& set, Inputs& in, PixelBuffer& target, std::vector<Vec4>& records)
{
    Random random(0x7A46E7);
    fill(target, Fill::Random, random);
    records = in.records;
    row.run(set, in, target, records);
}

bool sameRecords(const std::vector<Vec4>& a, const std::vector<Vec4>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec4)) == 0;
}

TEST_F(FastForms, EveryFallbackWithoutScratchGivesTheReferenceBytes)
{
    Inputs in;
    PixelBuffer expected(1280, 720);
    PixelBuffer actual(1280, 720);
    std::vector<Vec4> expectedRecords;
    std::vector<Vec4> actualRecords;
    for (const Row& row : rows()) {
        runRow(row, referenceSet(), in, expected, expectedRecords);
        for (const FormSet* set : sets) {
            const std::string what = std::string(set->name) + ", " + row.name;
            // The reservation after `skip` made ones fails, until a run makes no more than
            // `skip`; then every reservation fails.
            int32_t reservations = 0;
            for (int32_t skip = 0; skip <= 64; ++skip) {
                failScratch(skip, 1);
                runRow(row, *set, in, actual, actualRecords);
                const bool failed = failScratch(0, 0) == 0;
                ASSERT_EQ(difference(expected, actual, "fallback_" + std::string(set->name)), "")
                    << what << ", reservation " << skip << " failing";
                ASSERT_TRUE(sameRecords(actualRecords, expectedRecords))
                    << what << ", reservation " << skip << " failing";
                if (!failed) {
                    reservations = skip;
                    break;
                }
            }
            failScratch(0, INT32_MAX);
            runRow(row, *set, in, actual, actualRecords);
            failScratch(0, 0);
            ASSERT_EQ(difference(expected, actual, "fallback_none_" + std::string(set->name)), "")
                << what << ", every reservation failing";
            ASSERT_TRUE(sameRecords(actualRecords, expectedRecords)) << what << ", every reservation failing";
            // The loops reserve the order of their draws and, per frame drawn, a copy's
            // entries and bounds; the sort one block: each of those fallbacks was taken.
            if (row.reserves) {
                EXPECT_GE(reservations, 1) << what << " reserved no scratch memory, so no fallback ran";
            } else {
                EXPECT_EQ(reservations, 0) << what;
            }
            if (std::strcmp(row.name, "fixed sprite loop") == 0 ||
                std::strcmp(row.name, "float sprite loop") == 0) {
                EXPECT_GE(reservations, 9) << what << ": the order and four frames' copies";
            }
        }
    }
}

}  // namespace
