// Starts a windowed program as a desktop launch would (no console of its own), attaches
// to the console the program opens for itself and keeps a copy of what it shows, because
// the program writes there and not to any redirected standard stream.
//
//   console_reader [--shared] REPORT SECONDS PROGRAM [ARGUMENTS...]
//
// With --shared the program is started from a console, as from a command prompt: the
// reader makes a console of its own, starts the program with no standard handles (a
// windowed program gets no console either way) and reports what its own console shows,
// which is what the program wrote there once it attached to it.
//
// REPORT is rewritten (complete, by rename) whenever something new is seen:
//   console-buffer COLUMNSxROWS     the screen buffer's size
//   window TITLE                    a top-level window of the program, once seen
//   box-caption / box-text / box-owner   a message box of the program, once seen
//   exit N | timeout                how it ended
//   --- console                     then the console's text, trailing blanks trimmed
// The exit status is the program's own; 124 when it had to be ended after SECONDS,
// 125 when this tool itself failed.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Seen {
    std::string buffer;
    std::vector<std::string> windows;
    std::string boxCaption, boxText, boxOwner;
    std::string console;
    std::string end;
};

DWORD childPid = 0;
Seen seen;

std::string textOf(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

BOOL CALLBACK visitTopLevel(HWND window, LPARAM)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != childPid) {
        return TRUE;
    }
    const std::string title = textOf(window);
    if (title.empty()) {
        return TRUE;
    }
    char cls[64] = {};
    GetClassNameA(window, cls, sizeof cls);
    // The dialog class: a message box. Its text is the static control 0xFFFF.
    if (std::string(cls) == "#32770" && seen.boxCaption.empty()) {
        const HWND label = GetDlgItem(window, 0xFFFF);
        if (label != nullptr) {
            seen.boxCaption = title;
            seen.boxText = textOf(label);
            const HWND owner = GetWindow(window, GW_OWNER);
            seen.boxOwner = owner != nullptr ? textOf(owner) : std::string("(none)");
        }
        return TRUE;
    }
    for (const std::string& known : seen.windows) {
        if (known == title) {
            return TRUE;
        }
    }
    seen.windows.push_back(title);
    return TRUE;
}

// The console's text up to the cursor row, one line per row.
std::string readConsole(std::string& size)
{
    const HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string text;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(out, &info) != 0) {
        size = std::to_string(info.dwSize.X) + "x" + std::to_string(info.dwSize.Y);
        std::vector<char> row(static_cast<size_t>(info.dwSize.X));
        for (SHORT y = 0; y <= info.dwCursorPosition.Y && y < info.dwSize.Y; ++y) {
            DWORD got = 0;
            ReadConsoleOutputCharacterA(out, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &got);
            std::string line(row.data(), got);
            line.erase(line.find_last_not_of(' ') + 1);
            text += line + "\n";
        }
        // The cursor's own row is usually the empty one after the last line.
        while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) {
            text.pop_back();
        }
        if (text == "\n") {
            text.clear();
        }
    }
    CloseHandle(out);
    return text;
}

std::string render()
{
    std::string r;
    if (!seen.buffer.empty()) {
        r += "console-buffer " + seen.buffer + "\n";
    }
    for (const std::string& w : seen.windows) {
        r += "window " + w + "\n";
    }
    if (!seen.boxCaption.empty()) {
        r += "box-caption " + seen.boxCaption + "\nbox-text " + seen.boxText + "\nbox-owner " +
             seen.boxOwner + "\n";
    }
    if (!seen.end.empty()) {
        r += seen.end + "\n";
    }
    r += "--- console\n" + seen.console;
    return r;
}

bool publish(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return (std::fclose(f) == 0) && written &&
           MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::string quoted(const char* argument)
{
    std::string q = "\"";
    for (const char* p = argument; *p != '\0'; ++p) {
        if (*p == '"') {
            q += '\\';
        }
        q += *p;
    }
    return q + "\"";
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool shared = argc > 1 && std::string(argv[1]) == "--shared";
    const int first = shared ? 2 : 1;
    if (argc < first + 3) {
        std::fputs("usage: console_reader [--shared] REPORT SECONDS PROGRAM [ARGUMENTS...]\n", stderr);
        return 125;
    }
    const std::string report = argv[first];
    const DWORD limitMs = static_cast<DWORD>(std::atof(argv[first + 1]) * 1000.0);
    std::string commandLine;
    for (int i = first + 2; i < argc; ++i) {
        if (!commandLine.empty()) {
            commandLine += ' ';
        }
        commandLine += quoted(argv[i]);
    }

    // Without --shared a console of our own would stop AttachConsole, and the program must
    // not share one either. With it, a fresh console that only the program writes to.
    FreeConsole();
    if (shared && AllocConsole() == 0) {
        std::fprintf(stderr, "console_reader: cannot make a console (error %lu)\n", GetLastError());
        return 125;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (shared) {
        // No handles to inherit: what the program shows must come through the console.
        startup.dwFlags = STARTF_USESTDHANDLES;
    }
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, shared ? 0 : DETACHED_PROCESS,
                       nullptr, nullptr, &startup, &process) == 0) {
        std::fprintf(stderr, "console_reader: cannot start %s (error %lu)\n", argv[first + 2],
                     GetLastError());
        return 125;
    }
    childPid = process.dwProcessId;

    const DWORD start = GetTickCount();
    bool attached = shared;
    std::string published;
    DWORD status = 125;
    for (;;) {
        const bool ended = WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0;
        // Once attached, the console outlives the program, so its last words stay readable.
        if (!attached) {
            attached = AttachConsole(childPid) != 0;
        }
        if (attached) {
            seen.console = readConsole(seen.buffer);
        }
        EnumWindows(visitTopLevel, 0);
        if (ended) {
            GetExitCodeProcess(process.hProcess, &status);
            seen.end = "exit " + std::to_string(status);
        } else if (GetTickCount() - start > limitMs) {
            TerminateProcess(process.hProcess, 124);
            WaitForSingleObject(process.hProcess, 5000);
            status = 124;
            seen.end = "timeout";
        }
        const std::string now = render();
        if (now != published && publish(report, now)) {
            published = now;
        }
        if (!seen.end.empty()) {
            break;
        }
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
