// The platform layer on Linux and other POSIX systems.

#include "base/platform.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/window_title.h"

namespace {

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

void showReport(const char*, const char* text, bool error) { std::fputs(text, error ? stderr : stdout); }

void showErrorBox(const char* text) { SDL_ShowSimpleMessageBox(0, "ERROR", text, findProgramWindow()); }

int64_t platformCounter()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

int64_t platformFrequency() { return 1000000000; }

std::string binaryStandardOutput()
{
    return isatty(STDOUT_FILENO) != 0 ? "standard output is a terminal" : "";
}

void* alignedAlloc(size_t bytes)
{
    // aligned_alloc wants a multiple of the alignment.
    const size_t rounded = (bytes + 63) & ~size_t{63};
    return rounded < bytes ? nullptr : std::aligned_alloc(64, rounded == 0 ? 64 : rounded);
}

void alignedFree(void* block) { std::free(block); }
