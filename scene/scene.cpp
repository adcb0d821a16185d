#include "scene/scene.h"

#include <bit>
#include <cmath>
#include <filesystem>

#include "base/message.h"
#include "base/platform.h"
#include "build_info.h"
#include "scene/shared_tick.h"

uint32_t randomState = RANDOM_SEED;
float rotationAngles[3] = {0.0f, 0.0f, 0.0f};

void advanceYAngle(float radians)
{
    constexpr float TURN = 6.28318548f;  // 2 pi, rounded to float
    float angle = std::fmod(rotationAngles[1] + radians, TURN);
    if (angle < 0.0f) {  // a drag to the left; a tiny negative angle would round up to TURN
        angle = angle + TURN < TURN ? angle + TURN : 0.0f;
    }
    rotationAngles[1] = angle;
}

// Shifts and xors map only zero to zero, so the state must start nonzero and then never becomes
// zero.
uint32_t nextRandom()
{
    uint32_t s = randomState;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    randomState = s;
    return s;
}

// The bit pattern is 2^-32. The largest draws round up to 2^32 as floats, so the result can be
// exactly 1.
float randomFraction(uint32_t u) { return static_cast<float>(u) * std::bit_cast<float>(0x2F800000u); }

Vec4 generatePoint(PointAngles* angles, TrigFunction sine, TrigFunction cosine)
{
    constexpr float ARMS = std::bit_cast<float>(0x32100000u);          // 36 * 2^-32
    constexpr float ARM_ANGLE = std::bit_cast<float>(0x3E32B8C3u);     // ten degrees
    constexpr float HEIGHT_SCALE = std::bit_cast<float>(0x2DCCCCCDu);  // 0.1 * 2^-32

    const float b = static_cast<float>(nextRandom()) * ARMS;
    const auto arm = static_cast<int32_t>(b);  // b >= 0, so truncation is the floor
    float spread = randomFraction(nextRandom());
    spread = spread * spread;
    spread = spread * spread;
    spread = spread * spread;
    float l = randomFraction(nextRandom());
    l = l * l;
    l = l * l;
    const float theta = (static_cast<float>(arm) + spread) * ARM_ANGLE;
    const float st = sine(theta);
    const float ct = cosine(theta);
    const uint32_t u4 = nextRandom();
    const float phi = l * -2.0f;  // the twist: -2 radians per unit of radius
    const float sp = sine(phi);
    const float cp = cosine(phi);
    const float x = sp * (ct * l) + cp * (st * l);
    const float z = sp * (st * l) - cp * (ct * l);
    const float h = static_cast<float>(u4) * HEIGHT_SCALE;
    const float y = (h + h - 0.1f) * (1.0f - l);
    if (angles != nullptr) {
        *angles = PointAngles{theta, phi};
    }
    return Vec4{x, y, z, 0.0f};
}

std::string sheetSizeProblem(int32_t width, int32_t height, NumberForm form)
{
    if (width < static_cast<int32_t>(Sprite::FRAME_COUNT)) {
        return formatString("it is %d pixels wide, too narrow for %u frames side by side", width,
                            Sprite::FRAME_COUNT);
    }
    if (form == NumberForm::Fixed) {
        // The fixed-point draw steps through the sheet a constant 512 pixels a row, and
        // shifts frame sizes left by 20 bits.
        if (width != 512) {
            return formatString("it is %d pixels wide; this program needs exactly 512", width);
        }
        if (height >= 2048) {
            return formatString("it is %d pixels high; this program needs fewer than 2048", height);
        }
    }
    return {};
}

std::string sheetProblem(const PixelBuffer& sheet, NumberForm form)
{
    return sheetSizeProblem(sheet.width, sheet.height, form);
}

Scene::~Scene()
{
    delete shared;
    if (sprite != nullptr) {
        delete sprite->sheet;
        delete sprite;
    }
    alignedFree(points);
    alignedFree(transformed);
}

namespace {

Vec4* allocatePoints()
{
    auto* array = static_cast<Vec4*>(alignedAlloc(sizeof(Vec4) * POINT_COUNT));
    if (array == nullptr) {
        fatalError("Out of memory: cannot allocate the point cloud");
    }
    return array;
}

}  // namespace

std::vector<std::string> sheetDirectories(const char* sheetPath)
{
    namespace fs = std::filesystem;
    if (fs::path(sheetPath).is_absolute()) {
        return {""};
    }
    std::vector<std::string> directories = {""};
    const std::string program = programDirectory();
    if (!program.empty()) {
        directories.push_back(program);
    }
#if !defined(_WIN32)  // a Windows program is installed as unpacked, its sheet beside it
    // An installed program lies in <prefix>/bin: its data is in <prefix>/share/dots, wherever
    // the prefix was moved; elsewhere, the data directory of the configured prefix.
    std::string data = std::string(DOTS_INSTALL_DATADIR) + "/";
    const fs::path programPath = fs::path(program).parent_path();
    if (!program.empty() && programPath.filename() == DOTS_BINDIR_IN_PREFIX) {
        data = (programPath.parent_path() / fs::path(DOTS_DATADIR_IN_PREFIX).make_preferred() / "").string();
    }
    if (data != program) {
        directories.push_back(data);
    }
#endif
    return directories;
}

template <NumberForm F>
void Scene::init(const char* sheetPath)
{
    auto* sheet = new PixelBuffer();
    std::string opened;
    // A sheet this form cannot draw is refused from its declared size, before it is decoded.
    const auto unusable = [&opened](int32_t width, int32_t height) {
        const std::string problem = sheetSizeProblem(width, height, F);
        return problem.empty()
                   ? problem
                   : formatString("Unusable sprite sheet %s: %s", opened.c_str(), problem.c_str());
    };
    const std::string refusal =
        sheet->tryOpenFirst(sheetPath, sheetDirectories(sheetPath), &opened, unusable);
    // A sheet that is refused never becomes the Scene's: it is freed before the process
    // ends, or the sanitizer build's leak check may find it held by nothing.
    if (!refusal.empty()) {
        delete sheet;
        fatalError(refusal.c_str());
    }
    const std::string problem = sheetProblem(*sheet, F);
    if (!problem.empty()) {
        delete sheet;
        fatalErrorf("Unusable sprite sheet %s: %s", opened.c_str(), problem.c_str());
    }
    sprite = new Sprite(sheet);
    sprite->flags = 1;
    if (shared != nullptr) {
        shared->framesSet = nullptr;  // copies of the sheet before, which may have had these addresses
    }
    points = allocatePoints();
    transformed = allocatePoints();
    for (int32_t i = 0; i < POINT_COUNT; ++i) {
        points[i] = generatePoint();
    }
}

// The template's body is visible only here, so other files link to these two instantiations.
template void Scene::init<NumberForm::Fixed>(const char*);
template void Scene::init<NumberForm::Float>(const char*);

Mat4 Scene::tickMatrix()
{
    const Mat4 m = Mat4::compose(Mat4::rotationY(-rotationAngles[1]), Mat4::tiltX());
    // Reduced after the matrix is built, so this frame uses the unreduced angle.
    for (int k = 2; k >= 0; --k) {
        if (rotationAngles[k] > 360.0f) {
            rotationAngles[k] -= 360.0f;
        }
    }
    return m;
}

void transformRecords(const Mat4& m, const Vec4* points, int32_t first, int32_t end, Vec4* out)
{
    for (int32_t i = first; i < end; ++i) {
        out[i - first] = transformedRecord(m, points[i], i);
    }
}

void Scene::transformRange(const Mat4& m, int32_t first, int32_t end)
{
    transformRecords(m, points, first, end, transformed + first);
}

void Scene::transformPoints() { transformRange(tickMatrix(), 0, POINT_COUNT); }

void Scene::useThreads(int32_t count)
{
    if (count == threads()) {
        return;
    }
    delete shared;
    shared = nullptr;
    if (count > 1) {
        shared = new SharedTick(count);
    }
}

int32_t Scene::threads() const { return shared != nullptr ? shared->team.size() : 1; }

const SharedStages* Scene::sharedStages() const { return shared != nullptr ? &shared->stages : nullptr; }
