#include "base/team.h"

#include <chrono>
#include <cstring>
#include <system_error>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/message.h"
#include "base/platform.h"

namespace {

// A spinning member tells the processor it waits, which frees its core's other thread.
inline void relax()
{
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__) || defined(_M_ARM64)
    asm volatile("yield");
#endif
}

// How long a member spins before it sleeps: longer than the gaps between the hand-overs of
// back-to-back ticks, and short, so that on a busy machine the members waiting for one that
// lost its core give the cores back soon (2 ms made a tick of 14 threads there 5 ms).
constexpr int64_t SPIN_NS = 100000;

// The spin's own clock: nowNs may be a clock that tests and recordings set, and stand still.
int64_t spinClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until `word` no longer holds `old`.
template <typename T>
void awaitChange(const std::atomic<T>& word, T old)
{
    const int64_t start = spinClockNs();
    for (uint32_t i = 1;; ++i) {
        if (word.load(std::memory_order_acquire) != old) {
            return;
        }
        relax();
        if (i % 64 == 0 && spinClockNs() - start > SPIN_NS) {
            break;
        }
    }
    while (word.load(std::memory_order_acquire) == old) {
        word.wait(old, std::memory_order_acquire);
    }
}

}  // namespace

std::string Team::refusal(int32_t count)
{
#if defined(__EMSCRIPTEN__)
    if (count > 1) {
        return "this build runs on one thread (WebAssembly without threads)";
    }
#endif
    if (count < 1 || count > MAX_MEMBERS) {
        return formatString("a team has 1 to %d members", MAX_MEMBERS);
    }
    return {};
}

Team::Team(int32_t count) : members(count)
{
    const std::string why = refusal(count);
    if (!why.empty()) {
        fatalErrorf("Cannot run %d threads: %s", count, why.c_str());
    }
#if !defined(__EMSCRIPTEN__)
    threads.reserve(static_cast<size_t>(count - 1));
    for (int32_t member = 1; member < count; ++member) {
        try {
            threads.emplace_back([this, member] { serve(member); });
        } catch (const std::system_error& e) {
            const std::string reason = e.what();
            const auto made = static_cast<int32_t>(threads.size());
            stopping = true;
            generation.fetch_add(1, std::memory_order_release);
            generation.notify_all();
            for (std::thread& t : threads) {
                t.join();
            }
            threads.clear();
            fatalErrorf("Cannot run %d threads: the system gave %d more (%s)", count, made, reason.c_str());
        }
    }
#endif
}

Team::~Team()
{
    stopping = true;
    generation.fetch_add(1, std::memory_order_release);
    generation.notify_all();
    for (std::thread& t : threads) {
        t.join();
    }
}

void Team::serve(int32_t member)
{
    uint32_t seen = 0;
    for (;;) {
        awaitChange(generation, seen);
        seen = generation.load(std::memory_order_acquire);
        if (stopping) {
            return;
        }
        entry(job, member);
        if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            running.notify_one();
        }
    }
}

void Team::runJob(Entry e, void* j)
{
    if (members == 1) {
        e(j, 0);
        return;
    }
    entry = e;
    job = j;
    running.store(members - 1, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_release);
    generation.notify_all();
    e(j, 0);
    for (int32_t left = running.load(std::memory_order_acquire); left != 0;
         left = running.load(std::memory_order_acquire)) {
        awaitChange(running, left);
    }
}

void Team::barrier()
{
    if (members == 1) {
        return;
    }
    const uint32_t round = passed.load(std::memory_order_acquire);
    if (arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == static_cast<uint32_t>(members)) {
        arrived.store(0, std::memory_order_relaxed);
        passed.fetch_add(1, std::memory_order_release);
        passed.notify_all();
        return;
    }
    awaitChange(passed, round);
}
