#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/pixel_buffer.h"
#include "gfx/projection.h"
#include "gfx/sprite.h"
#include "math/trig.h"
#include "math/vec_mat.h"

constexpr int32_t POINT_COUNT = 50000;
constexpr int32_t SPRITE_POINT_COUNT = 5000;  // the first records; the rest are plotted
constexpr const char* SHEET_PATH = "assets/dot.png";
constexpr uint32_t RANDOM_SEED = 0x12345678u;
// The statistics text (four lines at rows 2, 12, 22 and 32, five pixels high) lies in the
// rows above this one; from it down a frame holds only the picture.
constexpr int32_t STATS_ROWS = 40;

// The two programs differ in the number form of their draws and in how much they sort.
enum class NumberForm { Fixed, Float };

// xorshift (13, 17, 5) state; not reset by Scene::init, so a second cloud would differ.
extern uint32_t randomState;
uint32_t nextRandom();
// A draw as a fraction in [0, 1]: nearest float times 2^-32.
float randomFraction(uint32_t u);

// Angles in radians. Left alone the cloud stands still under the tilt; a spin turns it with
// advanceYAngle.
extern float rotationAngles[3];

// Adds radians (negative ones too) to the Y angle and keeps it within one turn, [0, 2 pi),
// so a long spin never meets transformPoints' 360 step: 360 radians is no whole number of
// turns, and the picture would jump.
void advanceYAngle(float radians);

// The two angles whose sines and cosines make one generated point, for checking those
// functions on every input the cloud gives them.
struct PointAngles {
    float theta, phi;
};
// The next point of the cloud: four draws from randomState. The sine and cosine are the
// system's own; a benchmark hands in a C library's to compare the start-up time.
using TrigFunction = float (*)(float);
Vec4 generatePoint(PointAngles* angles = nullptr, TrigFunction sine = sinNearest,
                   TrigFunction cosine = cosNearest);

// Replaces the two lowest bits of z's bit pattern with a sprite-frame tag.
inline float tagDepth(float z, uint32_t tag)
{
    return std::bit_cast<float>((std::bit_cast<uint32_t>(z) & ~3u) | (tag & 3u));
}
inline uint32_t depthTag(float z) { return std::bit_cast<uint32_t>(z) & 3u; }

// Record `index` of the cloud as the tick transforms it: by the tick's matrix, its frame
// tag in the low bits of z.
inline Vec4 transformedRecord(const Mat4& m, const Vec4& point, int32_t index)
{
    Vec4 t = Mat4::transformPoint(m, point);
    t.z = tagDepth(t.z, static_cast<uint32_t>(index));
    return t;
}

// Records [first, end) of the cloud `points` as the tick transforms them, into out[0] on.
void transformRecords(const Mat4& m, const Vec4* points, int32_t first, int32_t end, Vec4* out);

// Where Scene::init looks for a relative sheet path, in order: the working directory (""),
// the program's own directory, then the installed data directory (<prefix>/share/dots/).
// An absolute path is taken as it is.
std::vector<std::string> sheetDirectories(const char* sheetPath);

// The digest two machines compare to see that they drew the same picture: FNV-1a 64 over
// rows STATS_ROWS..height-1, top to bottom, each pixel's four bytes in the order blue,
// green, red, alpha (its bytes in memory on every platform the system runs on).
uint64_t frameDigest(const PixelBuffer& screen);

// Why a sheet cannot be drawn by the given form, or empty when it can: from its size alone,
// or from the loaded sheet.
std::string sheetSizeProblem(int32_t width, int32_t height, NumberForm form);
std::string sheetProblem(const PixelBuffer& sheet, NumberForm form);

// The row of the line --hud adds below the statistics rows (2, 12, 22, 32), and that line
// drawn in their font: letters lowered, what the font lacks as blanks, cut at the right edge.
constexpr int32_t HUD_ROW = 42;
void printHudLine(PixelBuffer& screen, const std::string& text);

struct SharedTick;
struct SharedStages;

struct Scene {
    PixelBuffer* screen;
    Sprite* sprite = nullptr;
    Mat4 matrix;
    Vec4* points = nullptr;
    Vec4* transformed = nullptr;
    SharedTick* shared = nullptr;  // the threads the tick is shared among; none: this thread alone

    explicit Scene(PixelBuffer* target) : screen(target) {}
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Loads the sprite sheet from the first of sheetDirectories that holds it (ending the
    // process if it cannot serve this form) and generates the cloud.
    template <NumberForm F>
    void init(const char* sheetPath = SHEET_PATH);
    void transformPoints();
    // transformPoints in two steps: the tick's matrix (with the angles reduced after it is
    // built, as transformPoints does), then records [first, end) transformed by it.
    Mat4 tickMatrix();
    void transformRange(const Mat4& m, int32_t first, int32_t end);
    // Quicksort by y, first record as pivot, Lomuto partition; last is inclusive. In the
    // form of the form set in use (scene/forms.cpp).
    static void sortByY(Vec4* records, int32_t first, int32_t last);

    template <NumberForm F>
    void tick();

    // From the next tick on, shares the tick out among `count` threads, the calling one and
    // count - 1 made now and kept until another count is asked for or the Scene ends
    // (scene/shared_tick.h); 1, as the Scene starts: the calling thread alone, and no other.
    // The picture and the records are the same whatever the count. Ends the process when
    // the threads cannot be made.
    void useThreads(int32_t count);
    int32_t threads() const;
    // The stages of the last shared tick (null before the first).
    const SharedStages* sharedStages() const;
    template <NumberForm F>
    void render();

    // The stages of a tick, one by one; the benchmark times them separately.
    template <NumberForm F>
    void sortStage();
    template <NumberForm F>
    void drawSprites();
    template <NumberForm F>
    void plotPoints();
    void printStats();

private:
    template <NumberForm F>
    void tickShared();

public:
    // The pixels this tick's sprites cover, each as its draw clips it to the screen (the
    // benchmark's pixel rate); after the sort, as the sprite loop takes the records.
    template <NumberForm F>
    int64_t spritePixels() const;
};
