// Renders frames of either program without a window and saves the last as a PNG.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/platform.h"
#include "gfx/image_io.h"
#include "scene/scene.h"

namespace {

constexpr const char* USAGE =
    "usage: dots_render --variant fixed|float [--ticks N] [--opaque] --output FILE.png\n"
    "\n"
    "Builds the scene of dots_fixed or dots_float on a 1280 x 720 buffer, runs N ticks\n"
    "(default 1) and writes the buffer as a 32-bit PNG, alpha included. The sprite sheet\n"
    "is read from assets/dot.png in the working directory. --opaque sets every alpha byte\n"
    "to 255, as a window shows the picture (for viewers that honour alpha).\n";

[[noreturn]] void usageError(const std::string& message)
{
    std::fprintf(stderr, "dots_render: %s\n\n%s", message.c_str(), USAGE);
    std::exit(2);
}

template <NumberForm F>
void render(PixelBuffer& screen, long ticks)
{
    Scene scene(&screen);
    scene.init<F>();
    for (long i = 0; i < ticks; ++i) {
        scene.tick<F>();
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string variant;
    std::string output;
    long ticks = 1;
    bool opaque = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--opaque") {
            opaque = true;
            continue;
        }
        if (arg != "--variant" && arg != "--ticks" && arg != "--output") {
            usageError("unknown argument '" + arg + "'");
        }
        if (i + 1 >= argc) {
            usageError(arg + " needs a value");
        }
        const std::string value = argv[++i];
        if (arg == "--variant") {
            variant = value;
        } else if (arg == "--output") {
            output = value;
        } else {
            char* end = nullptr;
            ticks = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || ticks < 1 || ticks > 1000000) {
                usageError("--ticks wants a whole number from 1 to 1000000, not '" + value + "'");
            }
        }
    }
    if (variant != "fixed" && variant != "float") {
        usageError(variant.empty() ? "--variant is required" : "unknown variant '" + variant + "'");
    }
    if (output.empty()) {
        usageError("--output is required");
    }

    setFatalErrorBox(false);
    PixelBuffer screen(1280, 720);
    screen.clear();
    if (variant == "fixed") {
        render<NumberForm::Fixed>(screen, ticks);
    } else {
        render<NumberForm::Float>(screen, ticks);
    }
    if (opaque) {
        for (long i = 0; i < long{screen.width} * screen.height; ++i) {
            screen.pixels[i] |= 0xFF000000u;
        }
    }
    if (!savePng(screen, output)) {
        std::fprintf(stderr, "dots_render: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
