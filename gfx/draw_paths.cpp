#include "gfx/draw_paths.h"

#include <cstdlib>
#include <cstring>

namespace {

const DrawPaths REFERENCE{"reference", drawScaledFixedReference, drawScaledFloatReference};

const DrawPaths* choose(bool reference)
{
    (void)reference;
    return &REFERENCE;
}

const DrawPaths* current = nullptr;

}  // namespace

const DrawPaths& drawPaths()
{
    if (current == nullptr) {
        const char* flag = std::getenv("DOTS_REFERENCE");
        current = choose(flag != nullptr && std::strcmp(flag, "0") != 0 && flag[0] != '\0');
    }
    return *current;
}

bool useReferencePaths(bool reference)
{
    current = choose(reference);
    return reference || current != &REFERENCE;
}
