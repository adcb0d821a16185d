/*
 * Grows a reusable block on demand and keeps it when a smaller request follows.
 */
#include "base/scratch.h"

#include <cstdint>
#include <cstdlib>

void* reserveScratch(Scratch& scratch, size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        return nullptr;
    }
    const size_t bytes = count * size;
    if (bytes > scratch.bytes || scratch.data == nullptr) {
        std::free(scratch.data);
        // A zero-byte request still allocates one byte, so null always means failure.
        scratch.data = std::malloc(bytes == 0 ? 1 : bytes);
        scratch.bytes = scratch.data != nullptr ? bytes : 0;
    }
    return scratch.data;
}

Scratch::~Scratch() { std::free(data); }
