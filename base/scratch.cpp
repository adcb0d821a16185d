#include "base/scratch.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

// failScratch's reservations to pass, then to fail. Atomic, so that threads that reserve
// while no test arms them only ever read them.
std::atomic<int32_t> toPass{0};
std::atomic<int32_t> toFail{0};

bool failsNow()
{
    if (toFail.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    if (toPass.load(std::memory_order_relaxed) > 0) {
        toPass.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    toFail.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

}  // namespace

void* reserveScratch(Scratch& scratch, size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        return nullptr;
    }
    const size_t bytes = count * size;
    if (failsNow()) {
        std::free(scratch.data);  // as a failed allocation leaves it
        scratch.data = nullptr;
        scratch.bytes = 0;
        return nullptr;
    }
    if (bytes > scratch.bytes || scratch.data == nullptr) {
        std::free(scratch.data);
        scratch.data = std::malloc(bytes == 0 ? 1 : bytes);
        scratch.bytes = scratch.data != nullptr ? bytes : 0;
    }
    return scratch.data;
}

int32_t failScratch(int32_t skip, int32_t count)
{
    const int32_t left = toFail.exchange(0, std::memory_order_relaxed);
    toPass.store(skip > 0 ? skip : 0, std::memory_order_relaxed);
    toFail.store(count > 0 ? count : 0, std::memory_order_relaxed);
    return left;
}

Scratch::~Scratch() { std::free(data); }
