#pragma once

// The seam between the system and its operating system. One implementation file per
// platform provides these; callers never include an operating-system header themselves.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Makes the standard streams visible and unbuffered. Called once, first thing in main.
void openConsole();

// Shows a program's own report: its --help or --version text on standard output, or (with
// `error`) why it refuses to start on standard error. A windowed program on Windows starts
// with neither: it writes to the console it was started from, or shows the text in a box
// captioned `program` when there is none.
void showReport(const char* program, const char* text, bool error);

// Shows `text` in a message box captioned "ERROR" over the program's window (when it
// exists), waits for the user, then ends the process with status 1. The text also goes
// to standard error, so it is not lost where no box can be shown.
[[noreturn]] void fatalError(const char* text);

// Headless tools and tests turn the box off: fatalError then only writes and exits.
void setFatalErrorBox(bool enabled);

// The directory that holds the running program, ending in a separator; empty when the
// platform cannot tell.
std::string programDirectory();

// Nanoseconds on a monotonic clock from an arbitrary origin.
int64_t nowNs();

// Tests replace the counter and its rate to drive the clock by hand; null restores the
// platform's own.
using CounterQuery = int64_t (*)();
void setCounterForTests(CounterQuery counter, CounterQuery frequency);

// The rest is what each platform's file supplies; the functions above are built on it.

// The blocking error box itself: caption "ERROR", one OK button, owned by the window.
void showErrorBox(const char* text);

// The high-resolution counter and its rate in ticks per second.
int64_t platformCounter();
int64_t platformFrequency();

// Readies standard output for a binary file (Windows would turn each "\n" into "\r\n"):
// empty when it can take one, else why not (a terminal, say).
std::string binaryStandardOutput();

// Pixel storage: 64-byte aligned, released only with alignedFree. Null on failure.
void* alignedAlloc(size_t bytes);
void alignedFree(void* block);

// Opens `path` for writing as a new file, never one that exists: the stream, or null with
// errno set (EEXIST when something already holds the name).
std::FILE* openNewFile(const char* path);

// 0 when this user may write the existing file at `path`, else why not, as an errno value
// (EACCES for a read-only file). The file is left as it is.
int writeAccess(const char* path);

// Why this process cannot hold the few descriptors a display connection takes (EMFILE when
// it may have no more), as an errno value, or 0 when it can.
int connectionProblem();

// The address-space limit (ulimit -v) in bytes, 0 when there is none.
uint64_t addressSpaceLimit();

// The processors this process may run on.
int usableProcessors();
