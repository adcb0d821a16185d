// Makes the sprite sheet: four 128 x 128 frames side by side, each a soft round glow of its
// own colour, exactly zero outside the glow's radius. Thousands of glows overlap in the
// cloud's centre under an additive blend, so each one peaks far below full brightness.
// Deterministic: the same sheet every run.
//
// usage: make_sheet SHEET.png [PREVIEW.png]
// The preview shows the frames four times brighter on black, for people to look at.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/args.h"
#include "gfx/image_io.h"
#include "scene/version.h"

namespace {

constexpr const char* USAGE =
    "usage: make_sheet SHEET.png [PREVIEW.png]\n"
    "\n"
    "Writes the sprite sheet: four 128 x 128 glows side by side, the same every run\n"
    "(assets/dot.png is made so). PREVIEW.png, if named, shows the frames four times\n"
    "brighter on black. --version names the version.\n";

constexpr int FRAME = 128;
constexpr double RADIUS = 60.0;

struct Colour {
    double r, g, b;
};

// Peak channel values of the four glows: ember, ice, rose, pale gold.
constexpr Colour COLOURS[4] = {{40, 21, 7}, {10, 24, 44}, {35, 11, 34}, {31, 29, 15}};

// A bright core on a wide faint halo; both fall to exactly 0 at the radius.
double glow(double r)
{
    if (r >= 1.0) {
        return 0.0;
    }
    const double window = (1.0 - r * r) * (1.0 - r * r);
    return window * (0.18 + 0.82 * std::exp(-12.0 * r * r));
}

Pixel pixelOf(double r, double g, double b)
{
    const auto clamp = [](double v) {
        return static_cast<unsigned>(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v)));
    };
    const unsigned cr = clamp(r);
    const unsigned cg = clamp(g);
    const unsigned cb = clamp(b);
    unsigned a = cr > cg ? cr : cg;
    a = a > cb ? a : cb;
    return a << 24 | cr << 16 | cg << 8 | cb;
}

// Two names of one file: the same path however spelled (./s.png, dir/../s.png, through a
// link to the directory), or two links to one existing file.
bool sameFile(const std::string& a, const std::string& b)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) {
        return true;
    }
    const fs::path first = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path second = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return first.lexically_normal() == second.lexically_normal();
}

}  // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> outputs;
    const CommandLine line{"make_sheet",
                           USAGE,
                           [] { return versionText("make_sheet"); },
                           {},
                           [&](const std::string& name, bool) {
                               outputs.push_back(name);
                               return outputs.size() > 2 ? "unknown argument '" + name + "'" : "";
                           }};
    line.parse(argc, argv);
    if (outputs.empty()) {
        line.usageError("the sheet's file name is required");
    }
    if (outputs.size() == 2 && sameFile(outputs[0], outputs[1])) {
        line.usageError("the sheet and the preview would be the same file, '" + outputs[1] + "'");
    }
    PixelBuffer sheet(4 * FRAME, FRAME);
    PixelBuffer preview(4 * FRAME, FRAME);
    for (int f = 0; f < 4; ++f) {
        for (int y = 0; y < FRAME; ++y) {
            for (int x = 0; x < FRAME; ++x) {
                const double dx = x + 0.5 - FRAME / 2.0;
                const double dy = y + 0.5 - FRAME / 2.0;
                const double k = glow(std::sqrt(dx * dx + dy * dy) / RADIUS);
                const Colour& c = COLOURS[f];
                const long i = static_cast<long>(y) * sheet.pitch + f * FRAME + x;
                sheet.pixels[i] = pixelOf(c.r * k, c.g * k, c.b * k);
                preview.pixels[i] = pixelOf(4 * c.r * k, 4 * c.g * k, 4 * c.b * k) | 0xFF000000u;
            }
        }
    }
    const PixelBuffer* images[2] = {&sheet, &preview};
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string refusal = savePng(*images[i], outputs[i]);
        if (!refusal.empty()) {
            std::fprintf(stderr, "make_sheet: cannot write %s: %s\n", outputs[i].c_str(), refusal.c_str());
            return 1;
        }
    }
    return 0;
}
