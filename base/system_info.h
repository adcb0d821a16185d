#pragma once

// What a result or a line on the screen says about the machine it came from.

#include <string>

// The processor's full brand name (cpuid's on x86, /proc/cpuinfo's elsewhere), or
// "unknown processor".
std::string processorName();

// The processor's model numbers, which name its core where the brand does not (a virtual
// machine's brand may be no more than "AMD EPYC"): "family 25, model 1, stepping 1" from
// cpuid, or the implementer and part from /proc/cpuinfo on ARM; empty when unknown.
std::string processorModel();

// The operating system, its release and the machine's architecture.
std::string operatingSystemName();

// The processors the operating system offers this program (0 when it cannot tell).
unsigned coreCount();
