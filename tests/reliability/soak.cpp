// Long headless run of one program's frame loop, as dots_render builds it: a 1280 x 720
// buffer, the Scene, init and ticks. The cloud stands still, so every frame below the
// statistics rows must be the first frame again, and after the warm-up the process must
// not keep taking memory. Run under the address sanitizer it also checks for leaks at exit.
//
// usage: soak fixed|float [--ticks N] [--seconds S] [--slack-kib K]
// Stops at N ticks (default 20000) or after S seconds (default 180), whichever comes first.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "scene/scene.h"

namespace {

constexpr int32_t STATS_ROWS = 40;  // rows 0..39 hold the timing text, which changes
constexpr long WARM_UP_TICKS = 100;

// A field of /proc/self/status in KiB (VmRSS, RssAnon, RssFile), or -1 if it is not there.
// Read with plain system calls into a stack buffer: a FILE would allocate, and under the
// address sanitizer every freed block waits in quarantine, which the measurement would see.
long statusKib(const char* field = "VmRSS")
{
    const int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    char text[8192];
    size_t size = 0;
    ssize_t n = 0;
    while (size < sizeof text - 1 && (n = read(fd, text + size, sizeof text - 1 - size)) > 0) {
        size += static_cast<size_t>(n);
    }
    close(fd);
    text[size] = '\0';
    const size_t length = std::strlen(field);
    for (const char* line = text; *line != '\0';) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            return std::strtol(line + length + 1, nullptr, 10);
        }
        const char* next = std::strchr(line, '\n');
        if (next == nullptr) {
            break;
        }
        line = next + 1;
    }
    return -1;
}

// Ticks at which the resident size is shown, to see a trend rather than two numbers.
bool milestone(long tick)
{
    for (long m = 100; m <= 1000000; m *= 10) {
        if (tick == m || tick == 2 * m || tick == 5 * m) {
            return true;
        }
    }
    return false;
}

long numberArg(const char* text, const char* name)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || v < 1) {
        std::fprintf(stderr, "soak: %s wants a positive whole number, not '%s'\n", name, text);
        std::exit(2);
    }
    return v;
}

template <NumberForm F>
int soak(const char* name, long maxTicks, long maxSeconds, long slackKib)
{
    using Clock = std::chrono::steady_clock;
    PixelBuffer screen(1280, 720);
    screen.clear();
    auto* scene = new Scene(&screen);
    scene->init<F>();

    const size_t offset = static_cast<size_t>(STATS_ROWS) * static_cast<size_t>(screen.pitch);
    const size_t count = static_cast<size_t>(screen.height - STATS_ROWS) * static_cast<size_t>(screen.pitch);
    std::vector<Pixel> first;
    long differingFrames = 0;
    long firstDiffering = 0;
    long baseKib = -1;
    long peakKib = -1;
    long peakTick = 0;
    long ticks = 0;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(maxSeconds);
    bool timeUp = false;
    std::string trend;
    trend.reserve(512);  // milestones append without allocating
    long baseAnon = -1;
    long baseFile = -1;
    while (ticks < maxTicks) {
        scene->tick<F>();
        ++ticks;
        const Pixel* frame = screen.pixels + offset;
        if (first.empty()) {
            first.assign(frame, frame + count);
        } else if (std::memcmp(frame, first.data(), count * sizeof(Pixel)) != 0) {
            if (differingFrames++ == 0) {
                firstDiffering = ticks;
            }
        }
        if (ticks == WARM_UP_TICKS) {
            baseKib = statusKib();
            baseAnon = statusKib("RssAnon");
            baseFile = statusKib("RssFile");
            peakKib = baseKib;
            peakTick = ticks;
        } else if (ticks > WARM_UP_TICKS && ticks % 50 == 0) {
            const long kib = statusKib();
            if (kib > peakKib) {
                peakKib = kib;
                peakTick = ticks;
            }
        }
        if (milestone(ticks)) {
            trend.append(" ").append(std::to_string(ticks)).append(":").append(std::to_string(statusKib()));
        }
        if (Clock::now() >= deadline) {
            timeUp = ticks < maxTicks;
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long endKib = statusKib();
    const long endAnon = statusKib("RssAnon");
    const long endFile = statusKib("RssFile");
    if (endKib > peakKib) {
        peakKib = endKib;
        peakTick = ticks;
    }
    delete scene;

    std::printf("%s: %ld ticks in %.1f s, stopped by the %s (limits: %ld ticks, %ld s)\n", name, ticks,
                seconds, timeUp ? "time limit" : "tick limit", maxTicks, maxSeconds);
    int status = 0;
    if (ticks < WARM_UP_TICKS + 1 || baseKib < 0) {
        std::printf("FAIL: too few ticks (or no VmRSS) to compare memory after tick %ld\n", WARM_UP_TICKS);
        status = 1;
    } else {
        const long growth = peakKib - baseKib;
        std::printf(
            "%s: VmRSS after tick %ld: %ld KiB; highest later: %ld KiB (tick %ld); at the end: %ld KiB; "
            "growth %+ld KiB, allowed %ld KiB\n",
            name, WARM_UP_TICKS, baseKib, peakKib, peakTick, endKib, growth, slackKib);
        std::printf("%s: RssAnon %ld -> %ld KiB, RssFile %ld -> %ld KiB; VmRSS by tick (KiB):%s %ld:%ld\n",
                    name, baseAnon, endAnon, baseFile, endFile, trend.c_str(), ticks, endKib);
        if (growth > slackKib) {
            std::printf("FAIL: resident memory grew by %ld KiB after tick %ld\n", growth, WARM_UP_TICKS);
            status = 1;
        }
    }
    if (differingFrames != 0) {
        std::printf("FAIL: %ld frames differ from the first below row %d, the first at tick %ld\n",
                    differingFrames, STATS_ROWS, firstDiffering);
        status = 1;
    } else {
        std::printf("%s: all %ld frames equal the first below row %d\n", name, ticks, STATS_ROWS);
    }
    return status;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fputs("usage: soak fixed|float [--ticks N] [--seconds S] [--slack-kib K]\n", stderr);
        return 2;
    }
    const std::string variant = argv[1];
    long ticks = 20000;
    long seconds = 180;
    long slackKib = 1024;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--ticks") {
            ticks = numberArg(argv[i + 1], "--ticks");
        } else if (arg == "--seconds") {
            seconds = numberArg(argv[i + 1], "--seconds");
        } else if (arg == "--slack-kib") {
            slackKib = numberArg(argv[i + 1], "--slack-kib");
        } else {
            std::fprintf(stderr, "soak: unknown argument '%s'\n", arg.c_str());
            return 2;
        }
    }
    if (argc % 2 != 0) {
        std::fputs("soak: every option needs a value\n", stderr);
        return 2;
    }
    setFatalErrorBox(false);
    if (variant == "fixed") {
        return soak<NumberForm::Fixed>("dots_fixed", ticks, seconds, slackKib);
    }
    if (variant == "float") {
        return soak<NumberForm::Float>("dots_float", ticks, seconds, slackKib);
    }
    std::fprintf(stderr, "soak: unknown variant '%s'\n", variant.c_str());
    return 2;
}
