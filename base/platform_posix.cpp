// The platform layer on Linux and other POSIX systems.

#include "base/platform.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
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

pid_t boxParent = 0;

// SDL shows the box from a forked process, which holds the program's display connection
// too: were the program killed, box and window would stay until someone pressed OK. The
// forked box dies with the program instead, and at once if the program is gone already.
void dieWithBoxParent()
{
    if (boxParent == 0) {
        return;
    }
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (getppid() != boxParent) {
        _exit(1);
    }
}

}  // namespace

void openConsole()
{
    // The standard streams already reach the terminal here; only the buffering differs.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // A reader that went away (dots_fixed | head -c1) makes a write fail with EPIPE, which
    // the program reports or passes over, instead of ending it unannounced.
    std::signal(SIGPIPE, SIG_IGN);
}

void showReport(const char*, const char* text, bool error) { std::fputs(text, error ? stderr : stdout); }

void showErrorBox(const char* text)
{
    static const bool registered = pthread_atfork(nullptr, nullptr, dieWithBoxParent) == 0;
    (void)registered;
    boxParent = getpid();
    SDL_ShowSimpleMessageBox(0, "ERROR", text, findProgramWindow());
}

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

std::FILE* openNewFile(const char* path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

int writeAccess(const char* path)
{
    // Opened for writing without truncating: the exact test a plain write makes (ownership,
    // mode, a read-only file system, a running program), and the file stays as it is.
    const int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    close(fd);
    return 0;
}

int connectionProblem()
{
    // A display connection and the driver behind it hold several descriptors at once.
    constexpr int NEEDED = 8;
    int held[NEEDED];
    int error = 0;
    int count = 0;
    for (; count < NEEDED; ++count) {
        held[count] = socket(AF_UNIX, SOCK_STREAM, 0);
        if (held[count] < 0) {
            error = errno;
            break;
        }
    }
    while (count > 0) {
        close(held[--count]);
    }
    return error;
}

uint64_t addressSpaceLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    return static_cast<uint64_t>(limit.rlim_cur);
}

int usableProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}
