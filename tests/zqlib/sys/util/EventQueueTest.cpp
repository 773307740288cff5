/*
 * Exercises a queue that collects calls from several threads and runs them on whichever thread
 * drains it. Each non-empty post stores a call and triggers the wake function once; a later drain
 * runs the stored calls in posting order. The cases also pin down what a running call may do to
 * the queue: post more work, clear the rest, or throw.
 */
#include "zqlib/sys/util/EventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/LogCapture.h"

namespace zqsys {
namespace {

// CountWake is a plain function without captures, so its count sits at namespace scope and has to
// be reset before use.
std::atomic<int> g_wakes{0};
int CountWake() { return ++g_wakes; }

TEST(EventQueue, CallsFromSeveralThreadsRunInPostingOrderOnTheDrainingThread) {
    EventQueue queue;
    g_wakes = 0;
    queue.SetWakeFunction(&CountWake);

    std::mutex postLock;
    std::vector<int> posted;  // the order in which posts happened
    std::vector<int> ran;
    std::vector<std::thread::id> ranOn;
    constexpr int kThreads = 4;
    constexpr int kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const int id = t * kEach + i;
                // Held across both the record and the post; otherwise another thread could post in
                // between, and posted would no longer match the queue's order.
                std::lock_guard<std::mutex> guard(postLock);
                posted.push_back(id);
                queue.Post([&ran, &ranOn, id] {
                    ran.push_back(id);
                    ranOn.push_back(std::this_thread::get_id());
                });
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(g_wakes.load(), kThreads * kEach);  // one wake per post

    queue.Drain();
    EXPECT_EQ(ran, posted);
    for (const auto& id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
    queue.Drain();  // a late wake finds nothing
    EXPECT_EQ(ran.size(), posted.size());
}

TEST(EventQueue, PostsAndClearsFromInsideADrain) {
    EventQueue queue;
    std::vector<int> ran;
    queue.Post([&] {
        ran.push_back(1);
        // Lands behind the call that pushes 2, yet the same drain still runs it, giving 1, 2, 3.
        queue.Post([&] { ran.push_back(3); });
    });
    queue.Post(EventQueue::Callable());  // empty: skipped
    queue.Post([&] { ran.push_back(2); });
    queue.Drain();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    ran.clear();
    queue.Post([&] {
        ran.push_back(1);
        queue.Clear();
    });
    queue.Post([&] { ran.push_back(2); });
    queue.Drain();
    EXPECT_EQ(ran, (std::vector<int>{1}));
}

TEST(EventQueue, AThrowingCallIsLoggedAndTheDrainGoesOn) {
    EventQueue queue;
    std::vector<int> ran;
    quillo::test::LogCapture log;
    queue.Post([] { throw std::runtime_error("boom"); });
    // Not a std::exception, so there is no message text to log.
    queue.Post([] { throw 7; });
    queue.Post([] { throw std::runtime_error("bad \xFF text"); });
    queue.Post([&] { ran.push_back(2); });
    EXPECT_NO_THROW(queue.Drain());
    EXPECT_EQ(ran, (std::vector<int>{2}));
    const std::wstring logged = log.Finish();
    EXPECT_NE(logged.find(L"A queued call threw: boom"), std::wstring::npos) << logged;
    EXPECT_NE(logged.find(L"A queued call threw"), std::wstring::npos);
    EXPECT_NE(logged.find(L"A queued call threw: bad ? text"), std::wstring::npos) << "not UTF-8: still logged";
}

TEST(EventQueue, ProcessQueueIsOneInstance) { EXPECT_EQ(&GetEventQueue(), &GetEventQueue()); }

}  // namespace
}  // namespace zqsys
