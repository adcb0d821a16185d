// Renders frames of either program without a window and saves the last as a PNG, or prints
// its digest, or both.

#include <cstdio>
#include <string>

#include "base/args.h"
#include "base/platform.h"
#include "gfx/image_io.h"
#include "scene/forms.h"
#include "scene/scene.h"
#include "scene/version.h"

namespace {

constexpr const char* USAGE =
    "usage: dots_render --variant fixed|float [--ticks N] [--angle A] [--opaque]\n"
    "                   [--output FILE.png] [--digest]\n"
    "\n"
    "Builds the scene of dots_fixed or dots_float on a 1280 x 720 buffer, runs N ticks\n"
    "(default 1) and writes the buffer as a 32-bit PNG, alpha included. --angle holds the\n"
    "cloud's Y angle at A radians for every tick (default 0, the programs' still cloud).\n"
    "--opaque sets every alpha byte to 255, as a window shows the picture (for viewers that\n"
    "honour alpha). --digest prints the frame's digest, 16 hexadecimal digits: FNV-1a 64\n"
    "over rows 40 to 719 (the rows above hold the measured times), all four bytes of every\n"
    "pixel as drawn, before --opaque; every platform gives the same. One of --output and\n"
    "--digest is required. The sprite sheet is assets/dot.png, looked for in the working\n"
    "directory, beside the program, then in the installed data directory.\n"
    "Options take their value as --name VALUE or --name=VALUE; --version names the\n"
    "version and the fast forms this processor runs.\n";

template <NumberForm F>
void render(PixelBuffer& screen, long ticks, float angle)
{
    Scene scene(&screen);
    scene.init<F>();
    for (long i = 0; i < ticks; ++i) {
        rotationAngles[1] = angle;
        scene.tick<F>();
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string variant;
    std::string output;
    long ticks = 1;
    float angle = 0.0f;
    bool opaque = false;
    bool digest = false;
    const CommandLine line{
        "dots_render",
        USAGE,
        [] { return versionText("dots_render"); },
        {
            {"--variant", CommandLine::Takes::VALUE,
             [&](const std::string& v, bool) {
                 variant = v;
                 return v == "fixed" || v == "float" ? "" : "unknown variant '" + v + "'";
             }},
            {"--ticks", CommandLine::Takes::VALUE,
             [&](const std::string& v, bool) {
                 return readWhole(v, 1, 1000000, ticks)
                            ? ""
                            : "--ticks wants a whole number from 1 to 1000000, not '" + v + "'";
             }},
            {"--angle", CommandLine::Takes::VALUE,
             [&](const std::string& v, bool) {
                 return readReal(v, -1e6, 1e6, angle)
                            ? ""
                            : "--angle wants radians, a number from -1000000 to 1000000, not '" + v + "'";
             }},
            {"--output", CommandLine::Takes::VALUE,
             [&](const std::string& v, bool) {
                 output = v;
                 return v.empty() ? "--output wants a file name" : "";
             }},
            {"--opaque", CommandLine::Takes::NOTHING,
             [&](const std::string&, bool) {
                 opaque = true;
                 return "";
             }},
            {"--digest", CommandLine::Takes::NOTHING,
             [&](const std::string&, bool) {
                 digest = true;
                 return "";
             }},
        },
        nullptr};
    line.parse(argc, argv);
    if (variant.empty()) {
        line.usageError("--variant is required");
    }
    if (output.empty() && !digest) {
        line.usageError("--output or --digest is required");
    }
    chooseFormSet("dots_render");

    setFatalErrorBox(false);
    PixelBuffer screen(1280, 720);
    screen.clear();
    if (variant == "fixed") {
        render<NumberForm::Fixed>(screen, ticks, angle);
    } else {
        render<NumberForm::Float>(screen, ticks, angle);
    }
    if (digest) {
        std::printf("%016llx\n", static_cast<unsigned long long>(frameDigest(screen)));
    }
    if (opaque) {
        for (long i = 0; i < long{screen.width} * screen.height; ++i) {
            screen.pixels[i] |= 0xFF000000u;
        }
    }
    if (!output.empty()) {
        const std::string refusal = savePng(screen, output);
        if (!refusal.empty()) {
            std::fprintf(stderr, "dots_render: cannot write %s: %s\n", output.c_str(), refusal.c_str());
            return 1;
        }
    }
    return standardOutputWritten("dots_render") ? 0 : 1;
}
