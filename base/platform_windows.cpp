// The platform layer on 64-bit Windows.

#include "base/platform.h"

// clang-format off
#include <windows.h>
// clang-format on
#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "base/window_title.h"

namespace {

// Binds one run-time standard stream to a console handle, unbuffered.
void bindStream(DWORD handleId, const char* mode, FILE* stream)
{
    const auto handle = reinterpret_cast<intptr_t>(GetStdHandle(handleId));
    const int descriptor = _open_osfhandle(handle, _O_TEXT);
    FILE* opened = _fdopen(descriptor, mode);
    if (opened != nullptr) {
        *stream = *opened;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
}

}  // namespace

void openConsole()
{
    // A windowed program starts without a console; give it one with a 500-line scroll-back.
    AllocConsole();
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info);
    info.dwSize.Y = 500;
    SetConsoleScreenBufferSize(GetStdHandle(STD_OUTPUT_HANDLE), info.dwSize);
    bindStream(STD_OUTPUT_HANDLE, "w", stdout);
    bindStream(STD_INPUT_HANDLE, "r", stdin);
    bindStream(STD_ERROR_HANDLE, "w", stderr);
    std::ios::sync_with_stdio(true);
    // The reopen on the console device is what makes the streams reach it everywhere.
    std::freopen("CON", "w", stdout);
    std::freopen("CON", "w", stderr);
    // A reopened stream is buffered afresh (fully, under some run-time libraries), so
    // without this a line would wait in the buffer until exit.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void showErrorBox(const char* text) { MessageBoxA(FindWindowA(nullptr, WINDOW_TITLE), text, "ERROR", MB_OK); }

int64_t platformCounter()
{
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

int64_t platformFrequency()
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

std::string binaryStandardOutput()
{
    if (_isatty(_fileno(stdout)) != 0) {
        return "standard output is a terminal";
    }
    _setmode(_fileno(stdout), _O_BINARY);
    return {};
}

void* alignedAlloc(size_t bytes) { return _aligned_malloc(bytes == 0 ? 64 : bytes, 64); }

void alignedFree(void* block) { _aligned_free(block); }
