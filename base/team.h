#pragma once

// A team of threads that live as long as the team: the calling thread and members - 1
// threads made once, when the team is. run(job) has every member run job(member) once, the
// calling thread as member 0, and returns when all have; within a job, barrier() waits
// until every member has come to it. A team of one makes no thread and runs its jobs on the
// calling thread. The hand-over is a generation counter and a count of members still
// running, atomics each member spins on for a while and then sleeps on (a futex where the
// system has one), so that hand-overs a few microseconds apart cost no system call and a
// team left idle costs no processor time.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct Team {
    static constexpr int32_t MAX_MEMBERS = 256;

    // Ends the process through fatalError when the threads cannot be made.
    explicit Team(int32_t members);
    ~Team();
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;

    int32_t size() const { return members; }

    template <typename Job>
    void run(Job& work)
    {
        runJob([](void* j, int32_t member) { (*static_cast<Job*>(j))(member); }, &work);
    }

    // Called by every member of a running job, the same number of times by each.
    void barrier();

    // Why `members` threads cannot be had here, or empty when they can: a build without
    // threads runs one.
    static std::string refusal(int32_t members);

private:
    using Entry = void (*)(void* job, int32_t member);

    void runJob(Entry entry, void* job);
    void serve(int32_t member);

    int32_t members;
    std::vector<std::thread> threads;
    Entry entry = nullptr;  // written before `generation` moves, read after
    void* job = nullptr;
    bool stopping = false;
    std::atomic<uint32_t> generation{0};  // one more for every job, and for the end
    std::atomic<int32_t> running{0};      // members other than 0 still in the job
    std::atomic<uint32_t> arrived{0};     // members at the barrier
    std::atomic<uint32_t> passed{0};      // barriers passed
};
