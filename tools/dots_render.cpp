// Renders frames of either program without a window and saves the last as a PNG or prints
// its digest, or records the turning cloud as numbered PNGs.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/message.h"
#include "base/platform.h"
#include "base/timer.h"
#include "gfx/image_io.h"
#include "scene/controls.h"
#include "scene/forms.h"
#include "scene/scene.h"
#include "scene/version.h"

namespace {

// Draws the scene into a memory buffer and hands the result out as a PNG, a digest line or a run
// of numbered PNGs. main fills one Settings from the command line, refuses combinations that
// contradict each other, and calls render for the number form the variant names. render then takes
// one of two ways: a still picture ticks at a held angle and reports the last frame, while a
// recording first swaps the timers' clock for the counter kept here and writes a file after every
// tick. Both ways write through writeFrame, whose empty string means success and whose other
// strings give the reason for failure.
constexpr const char* USAGE =
    "usage: dots_render --variant fixed|float [--ticks N] [--angle A] [--raw] [--threads N|all]\n"
    "                   [--output FILE.png|-] [--digest]\n"
    "       dots_render --variant fixed|float --frames N [--spin [RATE]] [--fps F] [--angle A] [--raw]\n"
    "                   [--threads N|all] --output DIR/\n"
    "\n"
    "Builds the scene of dots_fixed or dots_float on a 1280 x 720 buffer, runs N ticks\n"
    "(default 1) and writes the buffer as a 32-bit PNG, opaque as a window shows it; with\n"
    "--output - the PNG goes to standard output. --angle holds the cloud's Y angle at A\n"
    "radians for every tick (default 0, the programs' still cloud). --raw writes every byte\n"
    "as it is in memory, alpha included; --opaque, the default, is accepted. --digest prints\n"
    "the frame's digest, 0x and 16 hexadecimal digits: FNV-1a 64 over rows 40 to 719 (the\n"
    "rows above hold measured times), the four bytes of every pixel as drawn, alpha\n"
    "included, whatever is written; every platform draws the same. One of --output and\n"
    "--digest is required.\n"
    "\n"
    "--frames N records N ticks as DIR/frame-00001.png and on, a tick every 1/F second of a\n"
    "fixed clock (F whole, 1 to 1000, default 30) that the statistics rows read too, so a\n"
    "recording is the same on every run. --spin turns the cloud RATE radians a second (0 to\n"
    "100, default 0.25) from A, as the programs turn it at F frames a second; DIR is made\n"
    "when it does not exist.\n"
    "\n"
    "--threads shares each tick out among N threads (1 to 256, default 1), or as many as\n"
    "there are processors to run on (all): the same frames, byte for byte.\n"
    "\n"
    "The sprite sheet is assets/dot.png, looked for in the working directory, beside the\n"
    "program, then in the installed data directory. Options take their value as --name VALUE\n"
    "or --name=VALUE; --version names the version and the fast forms this processor runs.\n";

// Shared by the option's range check and its refusal text, so the two cannot disagree.
constexpr long FRAMES_MAX = 100000;

// Filled by the option handlers in main and read-only once render has it. The Given flags tell an
// option that was typed with its default value from one left out: --ticks 1 leaves ticks as it was
// but still clashes with --frames.
struct Settings {
    std::string variant;
    std::string output;
    long ticks = 1;
    bool ticksGiven = false;
    float angle = 0.0f;
    bool raw = false;
    bool opaqueGiven = false;
    long frames = 0;  // 0: one picture
    bool spin = false;
    float spinRate = SPIN_RATE_DEFAULT;
    long fps = 30;
    bool fpsGiven = false;
    int32_t threads = 1;
    bool digest = false;
};

// The recording's clock: one count a frame, F counts a second.
int64_t fixedCount = 0;
int64_t fixedRate = 30;
int64_t fixedCounter() { return fixedCount; }
int64_t fixedFrequency() { return fixedRate; }

// Walks width * height pixels as one run without looking at pitch, so the rows must lie end to
// end. The copy in writeFrame relies on the same layout.
void makeOpaque(PixelBuffer& screen)
{
    for (long i = 0; i < long{screen.width} * screen.height; ++i) {
        // Sets the top byte and leaves the colour alone: 0x00123456 becomes 0xFF123456.
        screen.pixels[i] |= 0xFF000000u;
    }
}

// The buffer as the settings want it written: a copy, so that the next tick's draw starts
// from the tick's own bytes.
std::string writeFrame(const PixelBuffer& screen, const Settings& s, const std::string& path)
{
    PixelBuffer out(screen.width, screen.height);
    std::copy(screen.pixels, screen.pixels + long{screen.width} * screen.height, out.pixels);
    if (!s.raw) {
        makeOpaque(out);
    }
    if (path != "-") {
        return savePng(out, path);
    }
    // For standard output the PNG is encoded whole in memory first, so a refusal by the encoder
    // comes before a single byte has gone out.
    std::vector<unsigned char> bytes;
    const std::string refusal = encodePng(out, bytes);
    if (!refusal.empty()) {
        return refusal;
    }
    // fwrite need not set errno when it falls short. Clearing it first keeps an older error from
    // being reported as the reason, and leaves 0 to select the general text.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
        return errno != 0 ? std::strerror(errno) : "a write failed";
    }
    // The text returned here is a marker, not a reason: render compares against it to avoid a
    // second message, so the two strings must stay the same.
    return standardOutputWritten("dots_render") ? "" : "standard output";
}

// Returns the program's exit code. The number form is a template argument, so init and tick must
// be called with the same F throughout.
template <NumberForm F>
int render(PixelBuffer& screen, const Settings& s)
{
    Scene scene(&screen);
    scene.init<F>();
    scene.useThreads(s.threads);
    if (s.frames == 0) {
        for (long i = 0; i < s.ticks; ++i) {
            // Written again before each tick, so every tick starts from the same angle whatever
            // the one before left there.
            rotationAngles[1] = s.angle;
            scene.tick<F>();
        }
        if (s.digest) {
            // Taken from the screen itself, not from writeFrame's copy, so the alpha bytes count
            // as drawn and --raw makes no difference to it.
            std::printf("0x%016llx\n", static_cast<unsigned long long>(frameDigest(screen)));
            if (!standardOutputWritten("dots_render")) {
                return 1;
            }
        }
        // Reached with no output only when --digest was given; main refuses a run with neither.
        if (s.output.empty()) {
            return 0;
        }
        const std::string refusal = writeFrame(screen, s, s.output);
        if (!refusal.empty()) {
            if (refusal != "standard output") {  // standardOutputWritten has said why
                std::fprintf(stderr, "dots_render: cannot write %s: %s\n",
                             s.output == "-" ? "standard output" : s.output.c_str(), refusal.c_str());
            }
            return 1;
        }
        return 0;
    }
    // A recording: the programs' own turn (Controls::beginTick) on a clock that moves one
    // frame time before every tick and stands still within it.
    fixedRate = s.fps;
    // The order matters: the rate is set before the clock is installed, and the timers are reset
    // after it, so that neither carries a reading of the real clock into the recording.
    setCounterForTests(fixedCounter, fixedFrequency);
    stageTimer.reset();
    frameTimer.reset();
    rotationAngles[1] = 0.0f;
    advanceYAngle(s.angle);
    Controls controls;
    controls.spin = s.spin;
    controls.spinRate = s.spinRate;
    for (long k = 1; k <= s.frames; ++k) {
        // Moves the clock before anything in the tick reads it, so the first tick sees count 1. At
        // 30 frames a second each step is 1/30 second, about 0.0083 radians of turn at 0.25
        // radians a second.
        ++fixedCount;
        controls.beginTick(nowNs());
        scene.tick<F>();
        const std::string path =
            (std::filesystem::path(s.output) / formatString("frame-%05ld.png", k)).string();
        // Each frame is on disk before the next tick starts. A failure ends the recording and
        // leaves the files already written in place.
        const std::string refusal = writeFrame(screen, s, path);
        if (!refusal.empty()) {
            std::fprintf(stderr, "dots_render: cannot write %s: %s\n", path.c_str(), refusal.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    Settings s;
    // Makes the handler for an option without a value. The inner lambda refers to the Settings
    // field itself, not to this call's parameter, so it stays valid as long as s does.
    const auto flag = [](bool& set) {
        return [&set](const std::string&, bool) {
            set = true;
            return std::string();
        };
    };
    // Each handler stores its value and returns an empty string to accept it, or the text of the
    // refusal.
    const CommandLine line{
        "dots_render",
        USAGE,
        [] { return versionText("dots_render"); },
        {
            {"--variant", CommandLine::Takes::VALUE,
             [&](const std::string& v, bool) {
                 s.variant = v;
                 return v == "fixed" || v == "float" ? "" : "unknown variant '" + v + "'";
             }},
            {"--ticks", CommandLine::Takes::VALUE,
             [&](const std::string& v, bool) {
                 s.ticksGiven = true;
                 return readWhole(v, 1, 1000000, s.ticks)
                            ? ""
                            : "--ticks wants a whole number from 1 to 1000000, not '" + v + "'";
             }},
            {"--angle", CommandLine::Takes::VALUE,
             [&](const std::string& v, bool) {
                 return readReal(v, -1e6, 1e6, s.angle)
                            ? ""
                            : "--angle wants radians, a number from -1000000 to 1000000, not '" + v + "'";
             }},
            {"--output", CommandLine::Takes::VALUE,
             [&](const std::string& v, bool) {
                 s.output = v;
                 return v.empty() ? "--output wants a file name" : "";
             }},
            {"--opaque", CommandLine::Takes::NOTHING, flag(s.opaqueGiven)},
            {"--raw", CommandLine::Takes::NOTHING, flag(s.raw)},
            {"--digest", CommandLine::Takes::NOTHING, flag(s.digest)},
            {"--frames", CommandLine::Takes::VALUE,
             [&](const std::string& v, bool) {
                 // The range starts at 1, so a frames value of 0 can only mean that the option was
                 // left out.
                 return readWhole(v, 1, FRAMES_MAX, s.frames)
                            ? ""
                            : formatString("--frames wants a whole number from 1 to %ld, not '", FRAMES_MAX) +
                                  v + "'";
             }},
            {"--spin", CommandLine::Takes::OPTIONAL_VALUE,
             [&](const std::string& v, bool given) {
                 s.spin = true;
                 // Put back to the default first, so that in --spin 2 --spin the last one counts
                 // and the rate is the default again.
                 s.spinRate = SPIN_RATE_DEFAULT;
                 return !given || readReal(v, 0.0, SPIN_RATE_MAX, s.spinRate)
                            ? ""
                            : "--spin wants radians per second, a number from 0 to 100, not '" + v + "'";
             }},
            {"--threads", CommandLine::Takes::VALUE,
             [&](const std::string& v, bool) { return readThreads(v, s.threads); }},
            {"--fps", CommandLine::Takes::VALUE,
             [&](const std::string& v, bool) {
                 s.fpsGiven = true;
                 return readWhole(v, 1, 1000, s.fps)
                            ? ""
                            : "--fps wants a whole number from 1 to 1000, not '" + v + "'";
             }},
        },
        nullptr};
    line.parse(argc, argv);
    // These checks wait until the whole line is parsed, so the order in which options are typed
    // does not matter.
    if (s.variant.empty()) {
        line.usageError("--variant is required");
    }
    if (s.output.empty() && !s.digest) {
        line.usageError("--output or --digest is required");
    }
    if (s.digest && s.frames > 0) {
        line.usageError("--digest is of one picture: not with --frames");
    }
    // The digest's text line would land in front of the PNG's bytes in the same stream.
    if (s.digest && s.output == "-") {
        line.usageError("--digest and --output - both write to standard output: give one");
    }
    // opaqueGiven is read only here; a picture is opaque whenever raw is unset.
    if (s.raw && s.opaqueGiven) {
        line.usageError("--raw and --opaque ask for two different pictures: give one");
    }
    if (s.frames == 0 && (s.spin || s.fpsGiven)) {
        // With both options given, the message names --spin.
        line.usageError(std::string(s.spin ? "--spin" : "--fps") +
                        " is for a recording: give --frames N too");
    }
    if (s.frames > 0 && s.ticksGiven) {
        line.usageError("--ticks and --frames both say how many ticks: give one");
    }
    if (s.frames > 0 && s.output == "-") {
        line.usageError("--frames writes numbered files: --output wants a directory, not -");
    }
    if (s.output == "-") {
        const std::string why = binaryStandardOutput();
        if (!why.empty()) {
            line.usageError("--output - writes a PNG to standard output, and " + why +
                            ": redirect it or name a file");
        }
    }
    chooseFormSet("dots_render");

    setFatalErrorBox(false);
    if (s.frames > 0) {
        std::error_code ec;
        std::filesystem::create_directories(s.output, ec);
        // This test decides, not the result of the call above, so a directory that already exists
        // is accepted.
        if (!std::filesystem::is_directory(s.output, ec)) {
            std::fprintf(stderr, "dots_render: cannot make the directory %s: %s\n", s.output.c_str(),
                         ec ? ec.message().c_str() : "a file of that name is in the way");
            return 1;
        }
    }
    PixelBuffer screen(1280, 720);
    screen.clear();
    // The variant's handler let only two names through and an empty one was refused, so anything
    // but fixed is float here.
    return s.variant == "fixed" ? render<NumberForm::Fixed>(screen, s) : render<NumberForm::Float>(screen, s);
}
