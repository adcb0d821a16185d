// The platform layer in a web page (and under Node), built with Emscripten.

#include "base/platform.h"

#include <emscripten.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// The page has no message box that waits: the text goes into the page's error panel, above
// the canvas (made there if the page has none), and stays there. Under Node there is no
// page, and nothing to do. The body is JavaScript.
// clang-format off
EM_JS(void, showTextInPage, (const char* text), {
    if (typeof document === 'undefined') {
        return;
    }
    var panel = document.getElementById('error');
    if (!panel) {
        panel = document.createElement('pre');
        panel.id = 'error';
        document.body.insertBefore(panel, document.body.firstChild);
    }
    panel.textContent = 'ERROR\n' + UTF8ToString(text);
    panel.hidden = false;
});
// clang-format on

void openConsole()
{
    // The streams reach the console (or Node's own streams) line by line already.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// The page shows a program's report in its place (a page without the hook, or Node, has
// only the console). The body is JavaScript.
// clang-format off
EM_JS(void, showReportInPage, (const char* text, bool error), {
    if (typeof Module.showReport === 'function') {
        Module.showReport(UTF8ToString(text), error);
    }
});
// clang-format on

void showReport(const char*, const char* text, bool error)
{
    std::fputs(text, error ? stderr : stdout);
    std::fflush(error ? stderr : stdout);
    showReportInPage(text, error);
}

void showErrorBox(const char* text)
{
    showTextInPage(text);
    // The page stays as the error left it: no further frame tries again.
    emscripten_cancel_main_loop();
}

// The browser's high-resolution clock (performance.now(), in milliseconds as a double), as
// a count of microseconds: finer than any browser reports it.
int64_t platformCounter() { return static_cast<int64_t>(std::floor(emscripten_get_now() * 1000.0)); }

int64_t platformFrequency() { return 1000000; }

// Emscripten hands standard output to the page or to Node as text, line by line.
std::string binaryStandardOutput() { return "standard output carries only text in the WebAssembly build"; }

void* alignedAlloc(size_t bytes)
{
    // aligned_alloc wants a multiple of the alignment.
    const size_t rounded = (bytes + 63) & ~size_t{63};
    return rounded < bytes ? nullptr : std::aligned_alloc(64, rounded == 0 ? 64 : rounded);
}

void alignedFree(void* block) { std::free(block); }

std::FILE* openNewFile(const char* path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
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
    const int fd = open(path, O_WRONLY);
    if (fd < 0) {
        return errno;
    }
    close(fd);
    return 0;
}

// The page's canvas is the display; nothing to connect to.
int connectionProblem() { return 0; }

uint64_t addressSpaceLimit() { return 0; }

int usableProcessors() { return 1; }
