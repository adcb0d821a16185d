#pragma once

#include <cstddef>
#include <cstdint>

// Memory kept for the life of its owner (the program, or a thread) and grown as needed,
// so that a warm tick allocates nothing. Growing drops the contents. A plain record whose
// one function is out of line: files compiled for other instruction sets use it too (see
// gfx/fast/forms.h).
struct Scratch {
    void* data = nullptr;
    size_t bytes = 0;

    constexpr Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch();
};

// Room for `count` items of `size` bytes; null when the memory cannot be had (nothing is
// held then) or when the product overflows (the block held stays).
void* reserveScratch(Scratch& scratch, size_t count, size_t size);

// For the tests of the fallbacks: of the reservations from now on, the next `skip` are made
// as usual and the `count` after them fail as if the memory could not be had. Returns how
// many failures an earlier call had still to make; failScratch(0, 0) ends them and tells.
int32_t failScratch(int32_t skip, int32_t count);
