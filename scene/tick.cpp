/*
 * Runs one frame of the scene: transform the points, sort the records, clear and draw, then print
 * the timings over the picture. The stages hand their work on through the transformed array, whose
 * first SPRITE_POINT_COUNT records are drawn as sprites and the rest as points, so they must run
 * in that order. The sort and the drawing loops come from formSet(), while the number form is
 * fixed at compile time by the template argument. A scene with shared set takes tickShared
 * instead.
 */
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "base/scratch.h"
#include "base/timer.h"
#include "gfx/font.h"
#include "scene/forms.h"
#include "scene/scene.h"

uint64_t frameDigest(const PixelBuffer& screen)
{
    uint64_t hash = 14695981039346656037ull;
    // printStats writes timings that vary from run to run near the top of the screen, so the rows
    // above STATS_ROWS stay out of the digest. Columns stop at width, not pitch, which leaves out
    // any padding at the end of a row.
    for (int32_t y = STATS_ROWS; y < screen.height; ++y) {
        const Pixel* row = screen.pixels + static_cast<long>(y) * screen.pitch;
        for (int32_t x = 0; x < screen.width; ++x) {
            // Each byte is xored in before the multiply, as in FNV-1a, so the order of the pixels
            // matters. Taking the bytes by shifts, lowest first, gives the same digest whatever
            // the byte order of the machine.
            for (int shift = 0; shift < 32; shift += 8) {
                hash = (hash ^ ((row[x] >> shift) & 0xFFu)) * 1099511628211ull;
            }
        }
    }
    return hash;
}

void Scene::sortByY(Vec4* records, int32_t first, int32_t last) { formSet().sort(records, first, last); }

template <NumberForm F>
void Scene::sortStage()
{
    sortByY(transformed, 0, SPRITE_POINT_COUNT - 1);
    // The bounds are inclusive, hence the - 1. Sprites and points are sorted apart, so no record
    // crosses from one part to the other; the fixed form leaves its points unsorted.
    if constexpr (F == NumberForm::Float) {
        sortByY(transformed, SPRITE_POINT_COUNT, POINT_COUNT - 1);
    }
}

namespace {

// The draws of a tick: 80 KB, too much for the stack of a program run under a small stack
// limit. Rewritten whole every tick.
Scratch spriteDraws;

// Every record's draw arguments and frame tag, in the loop's order, for the form set's loop.
template <typename Draw, typename Project>
void drawSpriteLoop(void (*loop)(const Draw*, int32_t, Sprite&, PixelBuffer&, const RowBand*),
                    Project project, const Vec4* records, Sprite& sprite, PixelBuffer& screen)
{
    // Both draw types use this one buffer, so two calls must not overlap.
    auto* draws = static_cast<Draw*>(reserveScratch(spriteDraws, SPRITE_POINT_COUNT, sizeof(Draw)));
    if (draws == nullptr) {
        fatalError("Out of memory: cannot hold the sprite draws");
    }
    for (int32_t i = 0; i < SPRITE_POINT_COUNT; ++i) {
        const auto a = project(records[i]);
        draws[i] = Draw{a.x, a.y, a.size, depthTag(records[i].z)};
    }
    loop(draws, SPRITE_POINT_COUNT, sprite, screen, nullptr);
}

}  // namespace

template <NumberForm F>
void Scene::drawSprites()
{
    if constexpr (F == NumberForm::Fixed) {
        drawSpriteLoop(formSet().spritesFixed, projectSpriteFixed, transformed, *sprite, *screen);
    } else {
        drawSpriteLoop(formSet().spritesFloat, projectSpriteFloat, transformed, *sprite, *screen);
    }
}

template <NumberForm F>
void Scene::plotPoints()
{
    const PointLoop loop = F == NumberForm::Fixed ? formSet().pointsFixed : formSet().pointsFloat;
    loop(transformed + SPRITE_POINT_COUNT, POINT_COUNT - SPRITE_POINT_COUNT, *screen);
}

template <NumberForm F>
void Scene::render()
{
    // tick reads the same timer once render returns, so renderMs includes the clear as well as the
    // drawing.
    stageTimer.reset();
    screen->clear();
    frameStats.clearMs = stageTimer.elapsedMs();
    drawSprites<F>();
    plotPoints<F>();
}

namespace {

// Room for the widest line the formats can give (four values of up to 46 characters
// each); snprintf cuts anything longer at the buffer's end.
constexpr size_t LINE_BUFFER = 256;

void printLine(PixelBuffer& screen, const char* line, int32_t row)
{
    // print does not clip: keep the text inside the row (6 pixels a character after the
    // 2-pixel margin, column width - 1 never written).
    char visible[LINE_BUFFER];
    // The division rounds down: a screen 320 pixels wide fits 319 / 6 = 53 characters, and one of
    // 6 or fewer fits none and prints an empty string.
    const auto fit = static_cast<size_t>((screen.width - 1) / 6);
    std::snprintf(visible, sizeof visible, "%.*s",
                  static_cast<int>(fit < LINE_BUFFER ? fit : LINE_BUFFER - 1), line);
    screen.print(visible, row);
}

}  // namespace

void printHudLine(PixelBuffer& screen, const std::string& text)
{
    std::string shown = text.substr(0, LINE_BUFFER - 1);
    for (char& c : shown) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // strchr also finds the terminating zero of its string, so a zero byte inside the text
        // needs its own test; left in place, it would end the line early at c_str().
        if (c == '\0' || std::strchr(FontCharacters, c) == nullptr) {
            c = ' ';
        }
    }
    printLine(screen, shown.c_str(), HUD_ROW);
}

void Scene::printStats()
{
    char line[LINE_BUFFER];
    // The labels are padded to one length and the values to seven characters, so the decimal
    // points line up: 1.5 prints as 1.5000 after one extra space.
    std::snprintf(line, sizeof line, "transform: %7.4f", static_cast<double>(frameStats.transformMs));
    printLine(*screen, line, 2);
    std::snprintf(line, sizeof line, "sort:      %7.4f", static_cast<double>(frameStats.sortMs));
    printLine(*screen, line, 12);
    std::snprintf(line, sizeof line, "render:    %7.4f - smooth: %4.1f fps: %4.1f peak: %5.2f",
                  static_cast<double>(frameStats.renderMs), static_cast<double>(frameStats.smoothFrameMs),
                  static_cast<double>(frameStats.smoothFps), static_cast<double>(frameStats.peakFps));
    printLine(*screen, line, 22);
    std::snprintf(line, sizeof line, "clear:     %7.4f", static_cast<double>(frameStats.clearMs));
    printLine(*screen, line, 32);
}

template <NumberForm F>
void Scene::tick()
{
    if (shared != nullptr) {
        tickShared<F>();
        return;
    }
    stageTimer.reset();
    transformPoints();
    frameStats.transformMs = stageTimer.elapsedMs();

    stageTimer.reset();
    sortStage<F>();
    frameStats.sortMs = stageTimer.elapsedMs();

    stageTimer.reset();
    render<F>();  // restarts stageTimer before its clear
    frameStats.renderMs = stageTimer.elapsedMs();

    // Printed after renderMs is read, so the text's own cost is not in the figures, and before
    // updateFrameStats, so the line shows the statistics as they stood until then.
    printStats();
    updateFrameStats();
}

// Adds up the area of each drawn sprite's span, counting overlaps again: two sprites over the same
// 20 by 10 pixels add 400. It projects the records in transformed, so they must have been filled
// first.
template <NumberForm F>
int64_t Scene::spritePixels() const
{
    int64_t covered = 0;
    for (int32_t i = 0; i < SPRITE_POINT_COUNT; ++i) {
        bool drawn = false;
        int64_t area = 0;
        if constexpr (F == NumberForm::Fixed) {
            const FixedSpriteArgs a = projectSpriteFixed(transformed[i]);
            FixedSpriteSpan span{};
            drawn = fixedSpriteSpan(*sprite, a.x, a.y, a.size, a.size, *screen, span);
            area = int64_t{span.x1 - span.x0} * (span.y1 - span.y0);
        } else {
            const FloatSpriteArgs a = projectSpriteFloat(transformed[i]);
            FloatSpriteSpan span{};
            drawn = floatSpriteSpan(*sprite, a.x, a.y, a.size, a.size, *screen, span);
            area = int64_t{span.x1 - span.x0} * (span.y1 - span.y0);
        }
        covered += drawn ? area : 0;
    }
    return covered;
}

// The template bodies are in this source file, so other files can link only to the forms
// instantiated here.
template void Scene::tick<NumberForm::Fixed>();
template void Scene::tick<NumberForm::Float>();
template void Scene::render<NumberForm::Fixed>();
template void Scene::render<NumberForm::Float>();
template void Scene::sortStage<NumberForm::Fixed>();
template void Scene::sortStage<NumberForm::Float>();
template void Scene::drawSprites<NumberForm::Fixed>();
template void Scene::drawSprites<NumberForm::Float>();
template void Scene::plotPoints<NumberForm::Fixed>();
template void Scene::plotPoints<NumberForm::Float>();
template int64_t Scene::spritePixels<NumberForm::Fixed>() const;
template int64_t Scene::spritePixels<NumberForm::Float>() const;
