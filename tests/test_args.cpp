// The one command-line reader: values, their forms (--name VALUE, --name=VALUE, left out),
// operands, and the endings (help and version with 0, errors with 2).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/args.h"

namespace {

// Both bounds belong to the range: 1 and 1000 are taken, 0 and 1001 refused. The text must be
// digits from end to end, so blanks, a plus sign, hex and exponents are refused, as is a number
// too long for a long.
TEST(ReadNumbers, WholeNumbersAreDigitsOnlyWithinTheRange)
{
    struct Case {
        const char* text;
        bool taken;
        long value;
    };
    const Case cases[] = {{"1", true, 1},    {"250", true, 250}, {"1000", true, 1000},
                          {"0", false, 0},   {"1001", false, 0}, {"-1", false, 0},
                          {"2x", false, 0},  {"", false, 0},     {" 2", false, 0},
                          {"2 ", false, 0},  {"+2", false, 0},   {"0x10", false, 0},
                          {"1e3", false, 0}, {"-", false, 0},    {"99999999999999999999", false, 0}};
    for (const Case& c : cases) {
        // -7 lies outside 1 to 1000, so a refused text that stored anything, even 0, would show.
        long n = -7;
        EXPECT_EQ(readWhole(c.text, 1, 1000, n), c.taken) << "'" << c.text << "'";
        EXPECT_EQ(n, c.taken ? c.value : -7) << "'" << c.text << "': a refused text changed the value";
    }
    // With a range that reaches below zero a minus sign is accepted, so "-1" above fails on its
    // value and not on its form.
    long n = 0;
    EXPECT_TRUE(readWhole("-5", -10, 10, n));
    EXPECT_EQ(n, -5);
}

// "1e99x" fails on its tail, "1e99" and "10.5" on their size. A NaN has to be refused explicitly
// or by a comparison that fails for it, since it is neither below nor above a bound.
TEST(ReadNumbers, RealNumbersAreWholeFiniteAndWithinTheRange)
{
    struct Case {
        const char* text;
        bool taken;
        float value;
    };
    const Case cases[] = {{"0.25", true, 0.25f}, {"-1.5", true, -1.5f}, {"3", true, 3.0f},
                          {"1e1", true, 10.0f},  {".5", true, 0.5f},    {"abc", false, 0},
                          {"1e99x", false, 0},   {"1e99", false, 0},    {"nan", false, 0},
                          {"inf", false, 0},     {"", false, 0},        {" 1", false, 0},
                          {"1 ", false, 0},      {"10.5", false, 0},    {"-10.5", false, 0}};
    for (const Case& c : cases) {
        float x = -7.0f;
        EXPECT_EQ(readReal(c.text, -10.0, 10.0, x), c.taken) << "'" << c.text << "'";
        // Exact comparison works because every accepted value in the table has an exact binary
        // form.
        EXPECT_EQ(x, c.taken ? c.value : -7.0f) << "'" << c.text << "'";
    }
    // 0.1 has no exact binary form, so this case pins the rounding to float.
    float x = 0.0f;
    ASSERT_TRUE(readReal("0.1", -1.0, 1.0, x));
    EXPECT_EQ(x, 0.1f) << "not the nearest float to 0.1";
}

// A line with one option of each kind and operands, recording what it was given.
struct Recorder {
    std::vector<std::string> taken;
    // The handlers capture this, so a Recorder must stay where it was built: a copy's handlers
    // would still write to the original's list.
    CommandLine line;

    Recorder()
        : line{"tool",
               "usage: tool [--count N] [--flag] [--spin [RATE]] [NAME...]\n",
               [] { return std::string("tool 9.9\n"); },
               {{"--count", CommandLine::Takes::VALUE,
                 [this](const std::string& v, bool) {
                     // The value is recorded before it is judged. The returned text is the
                     // verdict: empty accepts, anything else becomes the error message after
                     // "tool: ".
                     taken.push_back("count=" + v);
                     return v == "bad" ? "--count wants a count, not 'bad'" : "";
                 }},
                {"--flag", CommandLine::Takes::NOTHING,
                 [this](const std::string&, bool) {
                     taken.push_back("flag");
                     return "";
                 }},
                {"--spin", CommandLine::Takes::OPTIONAL_VALUE,
                 [this](const std::string& v, bool given) {
                     // The flag tells a bare --spin, recorded as "spin", from one with a value,
                     // recorded as "spin=0.5".
                     taken.push_back(given ? "spin=" + v : "spin");
                     return "";
                 }}},
               [this](const std::string& v, bool) {
                   // Operands share the list with the options, so the tests also check the order
                   // of the calls.
                   taken.push_back("operand " + v);
                   return "";
               }}
    {
    }

    std::vector<std::string> parse(std::vector<std::string> args)
    {
        // The insert may move the strings, so it has to come before their addresses are taken
        // below.
        args.insert(args.begin(), "tool");
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        line.parse(static_cast<int>(argv.size()), argv.data());
        return taken;
    }
};

using Taken = std::vector<std::string>;

TEST(CommandLine, ValuesInEitherFormOptionalValuesAndOperands)
{
    struct Case {
        std::vector<std::string> args;
        Taken taken;
    };
    // What follows an option decides its role: "-1" and "-0.5" are values, "--flag" starts a new
    // option. After "--" everything is an operand, and a lone "-" is one anywhere.
    const Case cases[] = {
        {{}, {}},
        {{"--count", "3"}, {"count=3"}},
        {{"--count=3"}, {"count=3"}},
        {{"--count="}, {"count="}},
        {{"--count", "-1"}, {"count=-1"}},  // a malformed value is the taker's to refuse
        {{"--count=a=b"}, {"count=a=b"}},
        {{"--flag", "a.png"}, {"flag", "operand a.png"}},
        {{"--spin"}, {"spin"}},
        {{"--spin", "0.5"}, {"spin=0.5"}},
        {{"--spin=0.5"}, {"spin=0.5"}},
        {{"--spin", "-0.5"}, {"spin=-0.5"}},
        {{"--spin", "abc"}, {"spin=abc"}},
        {{"--spin", "--flag"}, {"spin", "flag"}},
        {{"--", "--flag", "-"}, {"operand --flag", "operand -"}},
        {{"-"}, {"operand -"}},
    };
    for (const Case& c : cases) {
        // A fresh Recorder for each case, because the list only grows.
        Recorder r;
        EXPECT_EQ(r.parse(c.args), c.taken) << ::testing::PrintToString(c.args);
    }
}

// "-h2" after --spin is neither a value, unlike "-0.5", nor the help option "-h", so it is
// reported as unknown.
TEST(CommandLine, RefusalsEndWithStatus2AndTheUsage)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "tool: unknown argument '--frobnicate'\n\nusage: tool"},
        {{"--frobnicate=1"}, "tool: unknown argument '--frobnicate=1'\n\nusage: tool"},
        {{"-x"}, "tool: unknown argument '-x'\n"},
        {{"---count", "1"}, "tool: unknown argument '---count'\n"},
        {{"--count"}, "tool: --count needs a value\n"},
        {{"--count", "--flag"}, "tool: --count needs a value\n"},
        {{"--count", "bad"}, "tool: --count wants a count, not 'bad'\n"},
        {{"--flag=1"}, "tool: --flag takes no value\n"},
        {{"--spin", "-h2"}, "tool: unknown argument '-h2'\n"},
    };
    for (const Case& c : cases) {
        // The parse runs in a child process, so its exit does not end the test run. The message is
        // a pattern searched for in stderr, which is why most cases can leave out the usage that
        // follows.
        EXPECT_EXIT(Recorder().parse(c.args), ::testing::ExitedWithCode(2), c.message)
            << ::testing::PrintToString(c.args);
    }
}

// Help ends the run where it stands: the unknown option after it would otherwise give status 2.
// The empty stderr shows that nothing was reported as an error and that parse did not return.
TEST(CommandLine, HelpAndVersionEndWithStatus0)
{
    for (const char* help : {"--help", "-h"}) {
        EXPECT_EXIT(
            {
                Recorder().parse({"--count", "1", help, "--frobnicate"});
                std::fputs("went on", stderr);
            },
            ::testing::ExitedWithCode(0), "^$")
            << help;
    }
    EXPECT_EXIT(Recorder().parse({"--version"}), ::testing::ExitedWithCode(0), "^$");
}

TEST(CommandLine, OperandsAreRefusedWhereNoneAreTaken)
{
    // Without an operand taker, a plain word is refused with the same message as an unknown
    // option.
    CommandLine line{"tool", "usage: tool\n", nullptr, {}, nullptr};
    std::string arg0 = "tool";
    std::string arg1 = "extra";
    char* argv[] = {arg0.data(), arg1.data()};
    EXPECT_EXIT(line.parse(2, argv), ::testing::ExitedWithCode(2), "tool: unknown argument 'extra'\n");
}

}  // namespace
