/*
 * Builds the texts that describe the machine, asking cpuid first and falling back on the system's
 * own text files. trimmed strips the padding both sources carry, and fileField does the searching
 * in the files for the functions below it. Nothing is cached, so each call asks again. A source
 * that gives nothing leads to the next one, and at the end to a fixed text or an empty string, not
 * to an error.
 */
#include "base/system_info.h"

#include <fstream>
#include <thread>

#include <cstdint>
#include <cstring>

#include "base/cpu.h"
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <sys/utsname.h>
#endif

namespace {

// Strips spaces and tabs only, so the key "model name\t" compares equal to "model name". Blank
// text gives an empty string.
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

#if !defined(__EMSCRIPTEN__)
// The value of the first "KEY : value" line of a file whose key is one of `keys`, in order
// of preference.
std::string fileField(const char* path, std::initializer_list<const char*> keys, char separator)
{
    // The file is read afresh for each key, so an earlier key wins even where a later one stands
    // higher in the file. A file that cannot be opened yields no lines, and the result is empty.
    for (const char* key : keys) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            const size_t at = line.find(separator);
            if (at != std::string::npos && trimmed(line.substr(0, at)) == key) {
                std::string value = trimmed(line.substr(at + 1));
                // The size test keeps a lone quote from counting as both the opening and the
                // closing one.
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                    value = value.substr(1, value.size() - 2);
                }
                // An empty value does not end the search: later lines, then later keys, still get
                // their turn.
                if (!value.empty()) {
                    return value;
                }
            }
        }
    }
    return {};
}
#endif

}  // namespace

std::string processorName()
{
    // cpuid's brand string, 16 bytes a leaf (all zero where there is no cpuid).
    uint32_t regs[12] = {};
    for (uint32_t leaf = 0; leaf < 3; ++leaf) {
        const CpuidRegisters r = cpuid(0x80000002u + leaf);
        const uint32_t part[4] = {r.eax, r.ebx, r.ecx, r.edx};
        std::memcpy(regs + leaf * 4, part, sizeof part);
    }
    // The extra zero byte ends the string even when the brand fills all 48 bytes.
    char brand[sizeof regs + 1] = {};
    std::memcpy(brand, regs, sizeof regs);
    const std::string fromCpuid = trimmed(brand);
    if (!fromCpuid.empty()) {
        return fromCpuid;
    }
#if defined(__EMSCRIPTEN__)
    return "WebAssembly engine";
#else
    // ARM64 kernels name no model: the implementer and part numbers say which core it is.
    std::string name = fileField("/proc/cpuinfo", {"model name", "Hardware", "Processor", "cpu model"}, ':');
    if (name.empty()) {
        const std::string implementer = fileField("/proc/cpuinfo", {"CPU implementer"}, ':');
        const std::string part = fileField("/proc/cpuinfo", {"CPU part"}, ':');
        if (!implementer.empty()) {
            name = "implementer " + implementer + ", part " + part;
        }
    }
    return name.empty() ? "unknown processor" : name;
#endif
}

std::string processorModel()
{
#if defined(__x86_64__) || defined(_M_X64)
    const uint32_t a = cpuid(1).eax;
    if (a == 0) {
        return {};
    }
    // The extended fields count only where the base ones are at their top (Intel's rule,
    // which AMD's 0xF family follows).
    const unsigned baseFamily = (a >> 8) & 0xF;
    // For example, 0x00A00F11 has base family 15 and extended family 10, giving family 25, model
    // 1, stepping 1.
    const unsigned family = baseFamily == 0xF ? baseFamily + ((a >> 20) & 0xFF) : baseFamily;
    // Family 6 takes the extended model too: 0x000906EA gives 9 * 16 + 14 = 158.
    const unsigned model =
        baseFamily == 0x6 || baseFamily == 0xF ? (((a >> 16) & 0xF) << 4) | ((a >> 4) & 0xF) : (a >> 4) & 0xF;
    return "family " + std::to_string(family) + ", model " + std::to_string(model) + ", stepping " +
           std::to_string(a & 0xF);
#elif defined(__EMSCRIPTEN__)
    return {};
#else
    const std::string implementer = fileField("/proc/cpuinfo", {"CPU implementer"}, ':');
    const std::string part = fileField("/proc/cpuinfo", {"CPU part"}, ':');
    return implementer.empty() ? std::string() : "implementer " + implementer + ", part " + part;
#endif
}

std::string operatingSystemName()
{
#if defined(_WIN32)
    return "Windows";
#elif defined(__EMSCRIPTEN__)
    return "WebAssembly (Emscripten)";
#else
    std::string name;
    utsname system{};
    if (uname(&system) == 0) {
        name = std::string(system.sysname) + " " + system.release + " " + system.machine;
    }
    const std::string distribution = fileField("/etc/os-release", {"PRETTY_NAME"}, '=');
    if (!distribution.empty()) {
        // The comma goes in only when uname gave something to stand before it.
        name += (name.empty() ? "" : ", ") + distribution;
    }
    return name.empty() ? "unknown" : name;
#endif
}

unsigned coreCount() { return std::thread::hardware_concurrency(); }
