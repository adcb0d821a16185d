// The platform layer on Linux and other POSIX systems.

#include "app/platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/window_title.h"

namespace {

bool boxEnabled = true;

int64_t monotonicCounter()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

int64_t monotonicFrequency() { return 1000000000; }

CounterQuery counterQuery = monotonicCounter;
CounterQuery frequencyQuery = monotonicFrequency;

// The program's window, found by its title as on the other platform.
SDL_Window* findProgramWindow()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return nullptr;
    }
    for (Uint32 id = 1; id < 64; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (w != nullptr && std::strcmp(SDL_GetWindowTitle(w), WINDOW_TITLE) == 0) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace

void openConsole()
{
    // The standard streams already reach the terminal here; only the buffering differs.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void fatalError(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    if (boxEnabled) {
        SDL_ShowSimpleMessageBox(0, "ERROR", text, findProgramWindow());
    }
    std::exit(1);
}

void setFatalErrorBox(bool enabled) { boxEnabled = enabled; }

int64_t nowNs()
{
    // Quotient and remainder keep the products inside 64 bits for any counter rate.
    const int64_t f = frequencyQuery();
    const int64_t c = counterQuery();
    return (c / f) * 1000000000 + ((c % f) * 1000000000) / f;
}

void setCounterForTests(CounterQuery counter, CounterQuery frequency)
{
    counterQuery = counter != nullptr ? counter : monotonicCounter;
    frequencyQuery = frequency != nullptr ? frequency : monotonicFrequency;
}

void* alignedAlloc(size_t bytes)
{
    // aligned_alloc wants a multiple of the alignment.
    const size_t rounded = (bytes + 63) & ~size_t{63};
    return rounded < bytes ? nullptr : std::aligned_alloc(64, rounded == 0 ? 64 : rounded);
}

void alignedFree(void* block) { std::free(block); }
