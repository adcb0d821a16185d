// Renders frames of either program without a window and saves the last as a PNG.

#include <cstdio>
#include <string>

#include "base/args.h"
#include "base/platform.h"
#include "gfx/image_io.h"
#include "scene/forms.h"
#include "scene/scene.h"
#include "scene/version.h"

namespace {

// Parses the command line, runs one scene over a 1280 x 720 pixel buffer and saves what the buffer
// holds after the last tick. The variant arrives as text and main turns it into a template
// argument, so each number form gets its own instantiation of render. The buffer belongs to main
// and outlives the scene, which only receives a pointer to it.
constexpr const char* USAGE =
    "usage: dots_render --variant fixed|float [--ticks N] [--angle A] [--opaque] --output FILE.png\n"
    "\n"
    "Builds the scene of dots_fixed or dots_float on a 1280 x 720 buffer, runs N ticks\n"
    "(default 1) and writes the buffer as a 32-bit PNG, alpha included. --angle holds the\n"
    "cloud's Y angle at A radians for every tick (default 0, the programs' still cloud).\n"
    "--opaque sets every alpha byte to 255, as a window shows the picture (for viewers that\n"
    "honour alpha). The sprite sheet is assets/dot.png, looked for in the working directory,\n"
    "beside the program, then in the installed data directory.\n"
    "Options take their value as --name VALUE or --name=VALUE; --version names the\n"
    "version and the fast forms this processor runs.\n";

template <NumberForm F>
void render(PixelBuffer& screen, long ticks, float angle)
{
    Scene scene(&screen);
    scene.init<F>();
    for (long i = 0; i < ticks; ++i) {
        // The angle is written again before each tick, not once before the loop, so every tick
        // starts from the requested value whatever the previous one left in this shared array.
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
    // Each handler captures main's locals by reference, stores what it was given and returns an
    // empty string to accept it or a message to refuse it.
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
        },
        nullptr};
    line.parse(argc, argv);
    // Empty means the option was not given: its handler refuses an empty value.
    if (variant.empty()) {
        line.usageError("--variant is required");
    }
    if (output.empty()) {
        line.usageError("--output is required");
    }
    chooseFormSet("dots_render");

    setFatalErrorBox(false);
    PixelBuffer screen(1280, 720);
    screen.clear();
    // The handler accepts just two names, so the else branch means float.
    if (variant == "fixed") {
        render<NumberForm::Fixed>(screen, ticks, angle);
    } else {
        render<NumberForm::Float>(screen, ticks, angle);
    }
    if (opaque) {
        // Walks the buffer as one unbroken run of 1280 * 720 = 921600 pixels, which relies on rows
        // having no gap between them. The OR fills the top byte and leaves the colour bits alone:
        // 0x00281507 becomes 0xFF281507.
        for (long i = 0; i < long{screen.width} * screen.height; ++i) {
            screen.pixels[i] |= 0xFF000000u;
        }
    }
    // An empty result means the file was written; otherwise it holds the reason.
    const std::string refusal = savePng(screen, output);
    if (!refusal.empty()) {
        std::fprintf(stderr, "dots_render: cannot write %s: %s\n", output.c_str(), refusal.c_str());
        return 1;
    }
    return 0;
}
