// The parts of the platform layer that are the same on every platform.

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "base/platform.h"

namespace {

bool boxEnabled = true;
CounterQuery counterQuery = platformCounter;
CounterQuery frequencyQuery = platformFrequency;

}  // namespace

void fatalError(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    if (boxEnabled) {
        showErrorBox(text);
    }
    std::exit(1);
}

void setFatalErrorBox(bool enabled) { boxEnabled = enabled; }

std::string programDirectory()
{
    // SDL asks the operating system (/proc/self/exe, GetModuleFileName, ...); no SDL_Init needed.
    char* base = SDL_GetBasePath();
    if (base == nullptr) {
        return {};
    }
    std::string directory = base;
    SDL_free(base);
    return directory;
}

int64_t nowNs()
{
    // Quotient and remainder keep the products inside 64 bits for any counter rate.
    const int64_t f = frequencyQuery();
    const int64_t c = counterQuery();
    return (c / f) * 1000000000 + ((c % f) * 1000000000) / f;
}

void setCounterForTests(CounterQuery counter, CounterQuery frequency)
{
    counterQuery = counter != nullptr ? counter : platformCounter;
    frequencyQuery = frequency != nullptr ? frequency : platformFrequency;
}
