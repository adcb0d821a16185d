#pragma once

// One way of reading a command line, for every program and tool:
//   --name VALUE or --name=VALUE; flags; options whose value may be left out (--spin,
//   --spin 0.5, --spin=0.5); operands; "--" ends the options.
//   -h and --help print the usage on standard output, --version the version text; both
//   end the process with status 0 (1 when standard output cannot be written).
//   Anything else that is wrong prints "PROGRAM: MESSAGE", a blank line and the usage on
//   standard error and ends the process with status 2.

#include <functional>
#include <string>
#include <vector>

struct CommandLine {
    enum class Takes { NOTHING, VALUE, OPTIONAL_VALUE };
    // Takes an option's value (empty, with `given` false, for a flag or a value left out)
    // or an operand; returns why it is refused, or empty when it is taken.
    using Taker = std::function<std::string(const std::string& value, bool given)>;
    struct Option {
        const char* name;  // with its dashes: "--ticks"
        Takes takes;
        Taker take;
    };

    const char* program;
    const char* usage;
    std::function<std::string()> version;
    std::vector<Option> options;
    Taker operand;  // null: operands are refused

    // Reads argv[1..argc-1] in order, calling each option's taker; returns only when the
    // whole line was taken.
    void parse(int argc, char* const argv[]) const;
    [[noreturn]] void usageError(const std::string& message) const;
};

// True when the whole text is a number within [lo, hi]: decimal digits with an optional
// minus sign for readWhole; anything strtod reads for readReal, finite.
bool readWhole(const std::string& text, long lo, long hi, long& out);
bool readReal(const std::string& text, double lo, double hi, float& out);

// The value of --threads, which every program takes: a count from 1 to 256, or "all", the
// processors this process may run on (at most 256). Empty when taken, else why not, naming
// the value; a build without threads takes only 1 (and "all", which is 1 there).
std::string readThreads(const std::string& text, int32_t& threads);

// Flushes standard output and says whether everything written to it arrived; when not,
// says so on standard error as "PROGRAM: cannot write standard output: REASON".
bool standardOutputWritten(const char* program);
