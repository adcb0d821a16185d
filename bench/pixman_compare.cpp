// Times the sprite stage of both programs beside the same 5,000 scaled, bilinearly
// filtered, additive composites done with pixman, round by round in one process, and
// prints the medians and their ratio.
//
// pixman gets its best case: each frame is copied once into its own image with a border
// of zero pixels wide enough that every bilinear footprint stays inside it, so that its
// scaled bilinear ADD fast path serves every composite; one source image per sprite holds
// that sprite's scaling transform, and all of them are made once, before the timing. Its
// rectangles are the pixels each program covers.

#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/args.h"
#include "base/platform.h"
#include "bench/median.h"
#include "scene/forms.h"
#include "scene/scene.h"
#include "scene/version.h"

namespace {

constexpr const char* USAGE =
    "usage: pixman_compare [--rounds N]\n"
    "\n"
    "Times both programs' sprite stage beside the same 5,000 scaled, bilinear, additive\n"
    "composites done by pixman, N rounds of each interleaved (default 100), and checks that\n"
    "both add about the same light. The sprite sheet is assets/dot.png, looked for in the\n"
    "working directory, beside the program, then in the installed data directory.\n";

constexpr int32_t BORDER = 8;  // zero texels around each frame: more than any footprint reaches

struct Composite {
    pixman_image_t* source;
    int32_t x, y, width, height;
};

struct PixmanScene {
    std::vector<std::vector<uint32_t>> frames;
    std::vector<Composite> composites;
    PixelBuffer bits{1280, 720};
    pixman_image_t* target = nullptr;
    long pixels = 0;

    PixmanScene() = default;
    PixmanScene(const PixmanScene&) = delete;
    PixmanScene& operator=(const PixmanScene&) = delete;
    ~PixmanScene()
    {
        for (const Composite& c : composites) {
            pixman_image_unref(c.source);
        }
        if (target != nullptr) {
            pixman_image_unref(target);
        }
    }
};

// The frames of the scene's sheet, each in an image of its own with a zero border.
void copyFrames(const Sprite& sprite, PixmanScene& p)
{
    const int32_t w = sprite.frameWidth + 2 * BORDER;
    const int32_t h = sprite.frameHeight + 2 * BORDER;
    for (uint32_t f = 0; f < sprite.frameCount; ++f) {
        std::vector<uint32_t> bits(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        for (int32_t y = 0; y < sprite.frameHeight; ++y) {
            for (int32_t x = 0; x < sprite.frameWidth; ++x) {
                bits[static_cast<size_t>(y + BORDER) * static_cast<size_t>(w) +
                     static_cast<size_t>(x + BORDER)] =
                    sprite.sheet
                        ->pixels[static_cast<size_t>(y) * static_cast<size_t>(sprite.stride) +
                                 f * static_cast<uint32_t>(sprite.frameWidth) + static_cast<size_t>(x)];
            }
        }
        p.frames.push_back(std::move(bits));
    }
}

// One composite per sprite over the rectangle it covers, `scale` texels per pixel.
void addComposite(PixmanScene& p, const Sprite& sprite, uint32_t frame, int32_t x0, int32_t y0, int32_t x1,
                  int32_t y1, double scale)
{
    const int32_t w = sprite.frameWidth + 2 * BORDER;
    const int32_t h = sprite.frameHeight + 2 * BORDER;
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, p.frames[frame].data(), w * 4);
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(scale);
    t.matrix[1][1] = pixman_double_to_fixed(scale);
    t.matrix[0][2] = pixman_int_to_fixed(BORDER);
    t.matrix[1][2] = pixman_int_to_fixed(BORDER);
    pixman_image_set_transform(source, &t);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    p.composites.push_back({source, x0, y0, x1 - x0, y1 - y0});
    p.pixels += static_cast<long>(x1 - x0) * (y1 - y0);
}

template <NumberForm F>
void buildPixmanScene(const Scene& scene, PixmanScene& p)
{
    copyFrames(*scene.sprite, p);
    p.target = pixman_image_create_bits(PIXMAN_a8r8g8b8, p.bits.width, p.bits.height, p.bits.pixels,
                                        p.bits.pitch * 4);
    Sprite& sprite = *scene.sprite;
    for (int32_t i = 0; i < SPRITE_POINT_COUNT; ++i) {
        const Vec4& v = scene.transformed[i];
        sprite.currentFrame = depthTag(v.z);
        if constexpr (F == NumberForm::Fixed) {
            const FixedSpriteArgs a = projectSpriteFixed(v);
            FixedSpriteSpan span{};
            if (fixedSpriteSpan(sprite, a.x, a.y, a.size, a.size, p.bits, span)) {
                // u has 20 fraction bits and advances by 1024 * xstep a pixel.
                addComposite(p, sprite, sprite.currentFrame, span.x0, span.y0, span.x1, span.y1,
                             static_cast<double>(span.xstep) / 1024.0);
            }
        } else {
            const FloatSpriteArgs a = projectSpriteFloat(v);
            FloatSpriteSpan span{};
            if (floatSpriteSpan(sprite, a.x, a.y, a.size, a.size, p.bits, span)) {
                addComposite(p, sprite, sprite.currentFrame, span.x0, span.y0, span.x1, span.y1,
                             static_cast<double>(span.scaleX));
            }
        }
    }
}

double pixmanRound(PixmanScene& p)
{
    p.bits.clear();
    const int64_t start = nowNs();
    for (const Composite& c : p.composites) {
        pixman_image_composite32(PIXMAN_OP_ADD, c.source, nullptr, p.target, 0, 0, 0, 0, c.x, c.y, c.width,
                                 c.height);
    }
    return static_cast<double>(nowNs() - start) * 1e-6;
}

template <NumberForm F>
double spriteRound(Scene& scene)
{
    scene.screen->clear();
    const int64_t start = nowNs();
    scene.drawSprites<F>();
    return static_cast<double>(nowNs() - start) * 1e-6;
}

// The sum of the colour bytes of a buffer: how much light the composites added.
double light(const PixelBuffer& b)
{
    double sum = 0;
    for (int32_t y = 0; y < b.height; ++y) {
        for (int32_t x = 0; x < b.width; ++x) {
            const Pixel p =
                b.pixels[static_cast<size_t>(y) * static_cast<size_t>(b.pitch) + static_cast<size_t>(x)];
            sum += (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF);
        }
    }
    return sum;
}

}  // namespace

int main(int argc, char* argv[])
{
    long rounds = 100;
    const CommandLine line{"pixman_compare",
                           USAGE,
                           [] { return versionText("pixman_compare"); },
                           {{"--rounds", CommandLine::Takes::VALUE,
                             [&](const std::string& v, bool) {
                                 return readWhole(v, 1, 1000000, rounds)
                                            ? ""
                                            : "--rounds wants a whole number from 1 to 1000000, not '" + v +
                                                  "'";
                             }}},
                           nullptr};
    line.parse(argc, argv);
    setFatalErrorBox(false);
    PixelBuffer fixedScreen(1280, 720);
    PixelBuffer floatScreen(1280, 720);
    Scene fixedScene(&fixedScreen);
    Scene floatScene(&floatScreen);
    randomState = RANDOM_SEED;
    fixedScene.init<NumberForm::Fixed>();
    randomState = RANDOM_SEED;
    floatScene.init<NumberForm::Float>();
    fixedScene.transformPoints();
    fixedScene.sortStage<NumberForm::Fixed>();
    floatScene.transformPoints();
    floatScene.sortStage<NumberForm::Float>();
    PixmanScene pixmanFixed;
    PixmanScene pixmanFloat;
    buildPixmanScene<NumberForm::Fixed>(fixedScene, pixmanFixed);
    buildPixmanScene<NumberForm::Float>(floatScene, pixmanFloat);

    // Round by round, so that whatever else the machine does falls on all four alike.
    std::vector<double> times[4];
    for (long r = -5; r < rounds; ++r) {
        const double t[4] = {pixmanRound(pixmanFixed), spriteRound<NumberForm::Fixed>(fixedScene),
                             pixmanRound(pixmanFloat), spriteRound<NumberForm::Float>(floatScene)};
        for (int i = 0; i < 4 && r >= 0; ++i) {
            times[i].push_back(t[i]);
        }
    }
    // Both sides sample the frames a little differently, but they must add about the same
    // light, or they are not doing the same work. pixman rounds where dots truncates (the
    // fixed sum once, every float term), so on this faint sheet pixman adds somewhat more:
    // about 14% (fixed) and 30% (float) here.
    const double lights[4] = {light(pixmanFixed.bits), light(fixedScreen), light(pixmanFloat.bits),
                              light(floatScreen)};
    const double m[4] = {median(times[0]), median(times[1]), median(times[2]), median(times[3])};
    std::printf("pixman_compare: 5000 composites a round, %ld rounds, pixman %s, dots paths: %s\n\n", rounds,
                pixman_version_string(), formSet().name);
    std::printf("%-26s %10s %10s %12s\n", "median ms", "pixman", "dots", "pixman/dots");
    std::printf("%-26s %10.3f %10.3f %11.1fx\n", "dots_fixed sprite stage", m[0], m[1], m[0] / m[1]);
    std::printf("%-26s %10.3f %10.3f %11.1fx\n", "dots_float sprite stage", m[2], m[3], m[2] / m[3]);
    std::printf("\ncovered pixels: %ld (fixed), %ld (float)\n", pixmanFixed.pixels, pixmanFloat.pixels);
    std::printf("light added, pixman/dots: %.3f (fixed), %.3f (float)\n", lights[0] / lights[1],
                lights[2] / lights[3]);
    for (int i = 0; i < 4; i += 2) {
        if (lights[i] < 0.8 * lights[i + 1] || lights[i] > 1.5 * lights[i + 1]) {
            std::fputs(
                "pixman_compare: pixman and dots added different amounts of light; the figures compare "
                "different work\n",
                stderr);
            return 1;
        }
    }
    return standardOutputWritten("pixman_compare") ? 0 : 1;
}
