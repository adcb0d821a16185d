/*
 * Walks a command line from left to right, handing each option or operand to the callback
 * registered for it, and ends the process on a help or version request or on the first refusal.
 * Callbacks answer with an empty string to accept or with a message to refuse, which becomes the
 * usage error. The number readers below are meant for those callbacks: they check the whole text
 * and the range, and write their result only on success. Arguments take effect as they are met, so
 * those before a bad one have already been applied.
 */
#include "base/args.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/platform.h"
#include "base/team.h"

namespace {

// The exit status is 0 only if the text really got out, so a full disk behind a redirect gives 1.
[[noreturn]] void printAndExit(const char* program, const std::string& text)
{
    showReport(program, text.c_str(), false);
    std::exit(standardOutputWritten(program) ? 0 : 1);
}

// An optional value is the next argument unless that looks like an option: "-" and then
// anything but a digit or a point (a negative number is a value, refused or not).
bool looksLikeOption(const char* arg)
{
    return arg[0] == '-' && arg[1] != '\0' &&
           !(std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
}

}  // namespace

// Ends the process with status 2; parse relies on this not returning, as it uses the option
// pointer right after the null check.
void CommandLine::usageError(const std::string& message) const
{
    const std::string text = std::string(program) + ": " + message + "\n\n" + usage;
    showReport(program, text.c_str(), true);
    std::exit(2);
}

void CommandLine::parse(int argc, char* const argv[]) const
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" counts as an operand, and so does everything after "--".
        const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!isOption) {
            if (!operand) {
                usageError("unknown argument '" + arg + "'");
            }
            const std::string refusal = operand(arg, true);
            if (!refusal.empty()) {
                usageError(refusal);
            }
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            printAndExit(program, usage);
        }
        if (arg == "--version") {
            printAndExit(program, version ? version() : std::string(program) + "\n");
        }
        const size_t equals = arg.find('=');
        // Without "=", equals is npos and substr keeps the whole argument; "--spin=0.5" gives the
        // name "--spin".
        const std::string name = arg.substr(0, equals);
        const Option* option = nullptr;
        for (const Option& o : options) {
            if (name == o.name) {
                option = &o;
            }
        }
        if (option == nullptr || name.rfind("--", 0) != 0) {
            usageError("unknown argument '" + arg + "'");
        }
        std::string value;
        bool given = false;
        if (equals != std::string::npos) {
            if (option->takes == Takes::NOTHING) {
                usageError(name + " takes no value");
            }
            // "--spin=" still counts as given, with an empty value for the callback to judge.
            value = arg.substr(equals + 1);
            given = true;
        } else if (option->takes == Takes::VALUE) {
            // Only a leading "--" is turned away here, so "--threads -5" passes "-5" on and the
            // callback refuses it by range.
            if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) {
                usageError(name + " needs a value");
            }
            value = argv[++i];
            given = true;
        } else if (option->takes == Takes::OPTIONAL_VALUE && i + 1 < argc && !looksLikeOption(argv[i + 1])) {
            value = argv[++i];
            given = true;
        }
        const std::string refusal = option->take(value, given);
        if (!refusal.empty()) {
            usageError(refusal);
        }
    }
}

bool readWhole(const std::string& text, long lo, long hi, long& out)
{
    // Skips one leading minus; "-" alone then has no digits and is refused, as is "+5".
    const size_t digits = text.rfind('-', 0) == 0 ? 1 : 0;
    if (text.size() <= digits || text.find_first_not_of("0123456789", digits) != std::string::npos) {
        return false;
    }
    // strtol reports overflow through errno but doesn't clear it on success, so a stale ERANGE
    // would refuse a good number.
    errno = 0;
    const long n = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE || n < lo || n > hi) {
        return false;
    }
    out = n;
    return true;
}

bool readReal(const std::string& text, double lo, double hi, float& out)
{
    // strtof would skip leading white space; a value with any is malformed here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    char* end = nullptr;
    const float x = std::strtof(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(x) || x < lo || x > hi) {
        return false;
    }
    out = x;
    return true;
}

std::string readThreads(const std::string& text, int32_t& threads)
{
    long n = 0;
    if (text == "all") {
        const int usable = usableProcessors();
        // Held between 1 and the team's maximum, so "all" can't fail on the count's range.
        n = usable < 1 ? 1 : (usable > Team::MAX_MEMBERS ? Team::MAX_MEMBERS : usable);
    } else if (!readWhole(text, 1, Team::MAX_MEMBERS, n)) {
        return "--threads wants a whole number from 1 to " + std::to_string(Team::MAX_MEMBERS) +
               ", or all, not '" + text + "'";
    }
    const std::string refusal = Team::refusal(static_cast<int32_t>(n));
    if (!refusal.empty()) {
        return "--threads " + text + ": " + refusal;
    }
    threads = static_cast<int32_t>(n);
    return {};
}

bool standardOutputWritten(const char* program)
{
    // The flush error is copied before fprintf can change errno; ferror also catches writes that
    // failed earlier, when this flush itself succeeds.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flushError = errno;
    if (flushed && std::ferror(stdout) == 0) {
        return true;
    }
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                 flushError != 0 ? std::strerror(flushError) : "a write failed");
    return false;
}
