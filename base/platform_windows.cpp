// The platform layer on 64-bit Windows.

#include "base/platform.h"

// clang-format off
#include <windows.h>
// clang-format on
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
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

// True when the standard handle leads somewhere: a console, a file or a pipe.
bool handleLeadsSomewhere(DWORD handleId)
{
    const HANDLE handle = GetStdHandle(handleId);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// True for a windowed (GUI subsystem) program, which Windows starts without a console.
bool windowedProgram()
{
    const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

// Joins the console of the process that started this one. Some starters (wine among them)
// hand a windowed program their console already: that one will do if another process
// shares it, since it then stays open after this one ends.
bool joinStartersConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS) != 0) {
        return true;
    }
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) > 1;
}

}  // namespace

void showReport(const char* program, const char* text, bool error)
{
    FILE* stream = error ? stderr : stdout;
    if (windowedProgram() && !handleLeadsSomewhere(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE)) {
        // A console of its own would close with the program before anyone read it.
        if (!joinStartersConsole()) {
            MessageBoxA(nullptr, text, program, MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
            return;
        }
        // The run-time never bound the streams, and cannot reopen one it never opened.
        for (const DWORD id : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
            SetStdHandle(
                id, CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
        }
        bindStream(STD_OUTPUT_HANDLE, "w", stdout);
        bindStream(STD_ERROR_HANDLE, "w", stderr);
        // The shell took its prompt back when the program started: begin on a line of our own.
        std::fputs("\n", stream);
    }
    std::fputs(text, stream);
}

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

std::FILE* openNewFile(const char* path)
{
    const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        _close(fd);
        errno = error;
    }
    return file;
}

int writeAccess(const char* path) { return _access(path, 2) == 0 ? 0 : errno; }

// A descriptor more costs nothing the display needs here: the window is the system's own.
int connectionProblem() { return 0; }

uint64_t addressSpaceLimit() { return 0; }

int usableProcessors()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}
