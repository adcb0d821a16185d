#pragma once

#include <string>

// What --version prints: the program's name and the project's version, then the form sets
// this build has and which of them this processor runs.
std::string versionText(const char* program);
