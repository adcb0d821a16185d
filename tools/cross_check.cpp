// Compares what two platforms' builds draw and explains a difference: built for each
// platform (Linux, Windows, ARM64) from the same source, linked with its own build's libraries.
//
//   cross_check dump FILE                  the cloud of this build: per point the sine and
//                                          cosine arguments, their four results and x, y, z
//   cross_check compare HERE.bin THERE.bin which points and which sine/cosine calls differ
//   cross_check render fixed|float POINTS.bin OUT.png
//                                          a first tick of this build drawn from another
//                                          build's points
//   cross_check pixels A.png B.png FROM TO pixels (all four bytes) differing in rows FROM..TO-1
//   cross_check colours A.png B.png FROM TO the same, alpha left out (a window shows none)
//   cross_check lit IMAGE.png FROM         pixels with any colour in rows FROM and below
//   cross_check paths                      the draw paths this build takes here
//
// dump re-derives each point from the generator's draws with this platform's sin and cos
// and refuses to write unless that gives Scene::init's cloud bit for bit, so the recorded
// calls are the ones the programs make. dump and render need assets/dot.png in the
// working directory.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "gfx/image_io.h"
#include "scene/forms.h"
#include "scene/scene.h"

namespace {

// One point: the two angles, sin/cos of each, and the point itself, as bit patterns.
struct Record {
    uint32_t theta, phi;
    uint32_t sinTheta, cosTheta, sinPhi, cosPhi;
    uint32_t x, y, z;
};
constexpr int FIELDS = sizeof(Record) / 4;
const char* const NAMES[FIELDS] = {"theta",    "phi", "sin(theta)", "cos(theta)", "sin(phi)",
                                   "cos(phi)", "x",   "y",          "z"};

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// One point of the cloud with the angles and sines and cosines behind it.
Record derive()
{
    PointTrace t{};
    const Vec4 p = generatePoint(&t);
    return Record{bits(t.theta),  bits(t.phi), bits(t.sinTheta), bits(t.cosTheta), bits(t.sinPhi),
                  bits(t.cosPhi), bits(p.x),   bits(p.y),        bits(p.z)};
}

bool readRecords(const char* path, std::vector<Record>& records)
{
    records.assign(POINT_COUNT, Record{});
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "cross_check: cannot open %s\n", path);
        return false;
    }
    const size_t got = std::fread(records.data(), sizeof(Record), records.size(), f);
    std::fclose(f);
    if (got != records.size()) {
        std::fprintf(stderr, "cross_check: %s holds %zu records, not %d\n", path, got, POINT_COUNT);
        return false;
    }
    return true;
}

int dump(const char* path)
{
    Scene scene(nullptr);
    scene.init<NumberForm::Float>();
    randomState = RANDOM_SEED;
    std::vector<Record> records(POINT_COUNT);
    long mismatched = 0;
    for (int32_t i = 0; i < POINT_COUNT; ++i) {
        records[i] = derive();
        const Vec4& p = scene.points[i];
        mismatched += records[i].x != bits(p.x) || records[i].y != bits(p.y) || records[i].z != bits(p.z);
    }
    if (mismatched != 0) {
        std::fprintf(stderr, "cross_check: the re-derived cloud differs from Scene::init's in %ld points\n",
                     mismatched);
        return 1;
    }
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr || std::fwrite(records.data(), sizeof(Record), records.size(), f) != records.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "cross_check: cannot write %s\n", path);
        return 1;
    }
    std::printf("%d points, re-derived exactly\n", POINT_COUNT);
    return 0;
}

float asFloat(uint32_t u) { return std::bit_cast<float>(u); }

// Distance in units in the last place between two finite floats of the same sign.
long ulps(uint32_t a, uint32_t b) { return std::labs(static_cast<long>(a) - static_cast<long>(b)); }

// Exit 0 when every point that differs has a differing sine or cosine result and the
// inputs to those calls agree: the cloud's difference is then the math library's alone.
int compare(const char* herePath, const char* therePath)
{
    std::vector<Record> here;
    std::vector<Record> there;
    if (!readRecords(herePath, here) || !readRecords(therePath, there)) {
        return 2;
    }
    long fieldDiffers[FIELDS] = {};
    long maxUlps[4] = {};
    long pointsDiffer = 0;
    long pointsWithTrigDiffer = 0;
    long unexplained = 0;
    long hereNearest = 0;
    long thereNearest = 0;
    int shown = 0;
    for (int32_t i = 0; i < POINT_COUNT; ++i) {
        const auto* a = reinterpret_cast<const uint32_t*>(&here[i]);
        const auto* b = reinterpret_cast<const uint32_t*>(&there[i]);
        for (int k = 0; k < FIELDS; ++k) {
            fieldDiffers[k] += a[k] != b[k];
        }
        const bool argsDiffer = a[0] != b[0] || a[1] != b[1];
        bool trigDiffers = false;
        for (int k = 2; k < 6; ++k) {
            if (a[k] != b[k]) {
                trigDiffers = true;
                maxUlps[k - 2] = std::max(maxUlps[k - 2], ulps(a[k], b[k]));
                // Which side rounded right: the double-precision function, rounded once more.
                const double angle = asFloat(a[k < 4 ? 0 : 1]);
                const uint32_t nearest =
                    bits(static_cast<float>((k % 2 == 0) ? std::sin(angle) : std::cos(angle)));
                hereNearest += a[k] == nearest;
                thereNearest += b[k] == nearest;
            }
        }
        const bool pointDiffers = a[6] != b[6] || a[7] != b[7] || a[8] != b[8];
        pointsDiffer += pointDiffers;
        pointsWithTrigDiffer += trigDiffers;
        if (argsDiffer || (pointDiffers && !trigDiffers)) {
            ++unexplained;
        }
        if (trigDiffers && shown < 6) {
            ++shown;
            std::printf("  point %5d:", i);
            for (int k = 2; k < 6; ++k) {
                if (a[k] != b[k]) {
                    std::printf(" %s(%.9g) %08X vs %08X;", NAMES[k],
                                static_cast<double>(asFloat(a[k < 4 ? 0 : 1])), a[k], b[k]);
                }
            }
            std::printf("%s\n", pointDiffers ? " point differs" : " point equal");
        }
    }
    std::printf("sine/cosine results differing:");
    for (int k = 2; k < 6; ++k) {
        std::printf(" %s %ld (max %ld ulp)%s", NAMES[k], fieldDiffers[k], maxUlps[k - 2], k < 5 ? "," : "\n");
    }
    std::printf("of those, the nearest float to the double-precision result: %ld from %s, %ld from %s\n",
                hereNearest, herePath, thereNearest, therePath);
    std::printf("angles differing: theta %ld, phi %ld\n", fieldDiffers[0], fieldDiffers[1]);
    std::printf("points differing: %ld of %d; points with a differing sine/cosine: %ld\n", pointsDiffer,
                POINT_COUNT, pointsWithTrigDiffer);
    std::printf("points differing for another reason: %ld\n", unexplained);
    return unexplained == 0 ? 0 : 1;
}

int render(const std::string& variant, const char* pointsPath, const char* outPath)
{
    std::vector<Record> records;
    if (!readRecords(pointsPath, records)) {
        return 2;
    }
    PixelBuffer screen(1280, 720);
    screen.clear();
    Scene scene(&screen);
    const auto adopt = [&] {
        for (int32_t i = 0; i < POINT_COUNT; ++i) {
            scene.points[i] = Vec4{asFloat(records[i].x), asFloat(records[i].y), asFloat(records[i].z), 0.0f};
        }
    };
    if (variant == "fixed") {
        scene.init<NumberForm::Fixed>();
        adopt();
        scene.tick<NumberForm::Fixed>();
    } else if (variant == "float") {
        scene.init<NumberForm::Float>();
        adopt();
        scene.tick<NumberForm::Float>();
    } else {
        std::fprintf(stderr, "cross_check: unknown variant '%s'\n", variant.c_str());
        return 2;
    }
    return savePng(screen, outPath).empty() ? 0 : 1;
}

int pixels(const char* aPath, const char* bPath, int from, int to, Pixel mask)
{
    PixelBuffer a(aPath);
    PixelBuffer b(bPath);
    if (a.width != b.width || a.height != b.height) {
        std::printf("sizes differ: %dx%d and %dx%d\n", a.width, a.height, b.width, b.height);
        return 2;
    }
    long differing = 0;
    for (int32_t y = std::max(from, 0); y < std::min(to, a.height); ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            differing += ((a.pixels[y * a.pitch + x] ^ b.pixels[y * b.pitch + x]) & mask) != 0;
        }
    }
    std::printf("%ld\n", differing);
    return 0;
}

int lit(const char* path, int from)
{
    PixelBuffer a(path);
    long count = 0;
    for (int32_t y = std::max(from, 0); y < a.height; ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            count += (a.pixels[y * a.pitch + x] & 0xFFFFFFu) != 0;
        }
    }
    std::printf("%ld\n", count);
    return 0;
}

int usage()
{
    std::fputs(
        "usage: cross_check dump FILE | compare HERE THERE | render fixed|float POINTS OUT.png\n"
        "       cross_check pixels|colours A.png B.png FROM_ROW TO_ROW | lit IMAGE.png FROM_ROW | paths\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    setFatalErrorBox(false);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "dump" && argc == 3) {
        return dump(argv[2]);
    }
    if (command == "compare" && argc == 4) {
        return compare(argv[2], argv[3]);
    }
    if (command == "render" && argc == 5) {
        return render(argv[2], argv[3], argv[4]);
    }
    if (command == "pixels" && argc == 6) {
        return pixels(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), 0xFFFFFFFFu);
    }
    if (command == "colours" && argc == 6) {
        return pixels(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), 0x00FFFFFFu);
    }
    if (command == "paths" && argc == 2) {
        std::printf("%s\n", formSet().name);
        return 0;
    }
    if (command == "lit" && argc == 4) {
        return lit(argv[2], std::atoi(argv[3]));
    }
    return usage();
}
