#include <cstdio>
#include <cstring>

#include "app/timer.h"
#include "gfx/draw_paths.h"
#include "scene/scene.h"

// Projection: a point lands at (640 + 3000 x / d, 360 + 3000 y / d) with d = z + 5, and its
// sprite's side is 170 / d. Every formula is evaluated in floats in the order written.

FixedSpriteArgs projectSpriteFixed(const Vec4& p)
{
    const float s = 1.0f / (p.z + 5.0f);
    return FixedSpriteArgs{static_cast<int32_t>(((p.x * 3000.0f) * s + 640.0f - s * 85.0f) * 1024.0f),
                           static_cast<int32_t>(((p.y * 3000.0f) * s + 360.0f - s * 85.0f) * 1024.0f),
                           static_cast<int32_t>(s * 174080.0f)};
}

FloatSpriteArgs projectSpriteFloat(const Vec4& p)
{
    const float s = 1.0f / (p.z + 5.0f);
    const float size = s * 170.0f;
    return FloatSpriteArgs{(p.x * 3000.0f) * s + 640.0f - size * 0.5f,
                           (p.y * 3000.0f) * s + 360.0f - size * 0.5f, size};
}

FixedPointArgs projectPointFixed(const Vec4& p)
{
    const float d = p.z + 5.0f;
    return FixedPointArgs{static_cast<int32_t>((p.x * 3072000.0f) / d + 655360.0f),
                          static_cast<int32_t>((p.y * 3072000.0f) / d + 368640.0f)};
}

FloatPointArgs projectPointFloat(const Vec4& p)
{
    const float s = 1.0f / (p.z + 5.0f);
    return FloatPointArgs{(p.x * 3000.0f) * s + 640.0f, (p.y * 3000.0f) * s + 360.0f};
}

template <NumberForm F>
void Scene::sortStage()
{
    sortByY(transformed, 0, SPRITE_POINT_COUNT - 1);
    if constexpr (F == NumberForm::Float) {
        sortByY(transformed, SPRITE_POINT_COUNT, POINT_COUNT - 1);
    }
}

namespace {

// The sprite loop handed to a batched fast form: every record's arguments and frame tag,
// in the loop's order. It leaves currentFrame as the plain loop does.
template <typename Draw, typename Project>
void drawSpriteBatch(void (*batch)(const Draw*, int32_t, Sprite&, PixelBuffer&), Project project,
                     const Vec4* records, Sprite& sprite, PixelBuffer& screen)
{
    Draw draws[SPRITE_POINT_COUNT];
    for (int32_t i = 0; i < SPRITE_POINT_COUNT; ++i) {
        const auto a = project(records[i]);
        draws[i] = Draw{a.x, a.y, a.size, depthTag(records[i].z)};
    }
    batch(draws, SPRITE_POINT_COUNT, sprite, screen);
    sprite.currentFrame = draws[SPRITE_POINT_COUNT - 1].frame;
}

}  // namespace

template <NumberForm F>
void Scene::drawSprites()
{
    const DrawPaths& paths = drawPaths();
    if constexpr (F == NumberForm::Fixed) {
        if (paths.spritesFixed != nullptr) {
            drawSpriteBatch(paths.spritesFixed, projectSpriteFixed, transformed, *sprite, *screen);
            return;
        }
    } else {
        if (paths.spritesFloat != nullptr) {
            drawSpriteBatch(paths.spritesFloat, projectSpriteFloat, transformed, *sprite, *screen);
            return;
        }
    }
    for (int32_t i = 0; i < SPRITE_POINT_COUNT; ++i) {
        const Vec4& p = transformed[i];
        sprite->currentFrame = depthTag(p.z);
        if constexpr (F == NumberForm::Fixed) {
            const FixedSpriteArgs a = projectSpriteFixed(p);
            sprite->drawScaled(a.x, a.y, a.size, a.size, *screen);
        } else {
            const FloatSpriteArgs a = projectSpriteFloat(p);
            sprite->drawScaled(a.x, a.y, a.size, a.size, *screen);
        }
    }
}

template <NumberForm F>
void Scene::plotPoints()
{
    const PointLoop fast = F == NumberForm::Fixed ? drawPaths().pointsFixed : drawPaths().pointsFloat;
    if (fast != nullptr) {
        fast(transformed + SPRITE_POINT_COUNT, POINT_COUNT - SPRITE_POINT_COUNT, *screen);
        return;
    }
    for (int32_t i = SPRITE_POINT_COUNT; i < POINT_COUNT; ++i) {
        if constexpr (F == NumberForm::Fixed) {
            const FixedPointArgs a = projectPointFixed(transformed[i]);
            screen->plot(a.x, a.y);
        } else {
            const FloatPointArgs a = projectPointFloat(transformed[i]);
            screen->plot(a.x, a.y);
        }
    }
}

template <NumberForm F>
void Scene::render()
{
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
    const auto fit = static_cast<size_t>((screen.width - 1) / 6);
    std::snprintf(visible, sizeof visible, "%.*s",
                  static_cast<int>(fit < LINE_BUFFER ? fit : LINE_BUFFER - 1), line);
    screen.print(visible, row);
}

}  // namespace

void Scene::printStats()
{
    char line[LINE_BUFFER];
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
    stageTimer.reset();
    transformPoints();
    frameStats.transformMs = stageTimer.elapsedMs();

    stageTimer.reset();
    sortStage<F>();
    frameStats.sortMs = stageTimer.elapsedMs();

    stageTimer.reset();
    render<F>();  // restarts stageTimer before its clear
    frameStats.renderMs = stageTimer.elapsedMs();

    printStats();
    updateFrameStats();
}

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
