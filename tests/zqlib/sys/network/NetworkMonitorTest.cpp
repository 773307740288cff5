/*
 * Drives the network monitor with a fake change source and a fake adapter answer, then tries the
 * process-wide monitor on the real system. An eventfd stands in for the address change
 * notifications: a trigger makes it readable, the monitor thread reads it, asks whether an adapter
 * is usable and emits the answer on a static signal. The listener collects those answers under a
 * lock so the test can wait for them.
 */
#include "zqlib/sys/network/NetworkMonitor.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

using namespace zqsys::network;

namespace {

// A change source driven by the test: each Trigger is one change of the address list.
struct FakeChanges {
    // Non-blocking, so a read with no change pending fails at once instead of stalling the monitor
    // thread.
    FakeChanges() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~FakeChanges() { ::close(fd); }
    // An eventfd is a counter: two triggers before a read merge into one change. The test
    // therefore waits for an emission before it triggers again.
    void Trigger() {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd, &one, sizeof(one));
    }
    int fd;
    std::atomic<int> opened{0};
};

class FakeSource : public INetworkChangeSource {
public:
    explicit FakeSource(std::shared_ptr<FakeChanges> changes) : m_changes(std::move(changes)) {}
    bool Open() override {
        ++m_changes->opened;
        return true;
    }
    int Descriptor() const override { return m_changes->fd; }
    bool ReadChange() override {
        uint64_t count = 0;
        return ::read(m_changes->fd, &count, sizeof(count)) == sizeof(count);
    }
    // The descriptor belongs to FakeChanges and stays open, so a source created by a later Start
    // can use it and find a change made in between.
    void Close() override {}

private:
    std::shared_ptr<FakeChanges> m_changes;
};

// Collects the signal's emissions.
struct Listener {
    Listener() : connection(CNetworkMonitor::NetworkChanged().connect([this](bool available) {
          std::lock_guard<std::mutex> lock(mutex);
          values.push_back(available);
          changed.notify_all();
      })) {}
    bool WaitForCount(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(3), [&] { return values.size() >= n; });
    }
    std::vector<bool> Values() {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> values;
    // Declared last, so the lock and the list exist before the signal can call in, and the
    // connection is cut before they are destroyed.
    boost::signals2::scoped_connection connection;
};

}  // namespace

TEST(NetworkMonitor, ReportsEachChangeWithTheAdapterAnswer) {
    auto changes = std::make_shared<FakeChanges>();
    std::atomic<bool> available{false};
    CNetworkMonitorLinux monitor([changes] { return std::make_unique<FakeSource>(changes); },
                                 [&] { return available.load(); });
    Listener listener;
    monitor.Start();
    monitor.Start();  // already running: still one thread, one emission per change
    ASSERT_TRUE(monitor.IsRunning());
    while (changes->opened.load() == 0) {
        std::this_thread::yield();
    }
    changes->Trigger();
    ASSERT_TRUE(listener.WaitForCount(1));
    available = true;
    changes->Trigger();
    ASSERT_TRUE(listener.WaitForCount(2));
    monitor.Stop();
    EXPECT_FALSE(monitor.IsRunning());
    EXPECT_EQ((std::vector<bool>{false, true}), listener.Values());
    // A second thread from the repeated Start would have opened a second source.
    EXPECT_EQ(1, changes->opened.load());

    // A stopped monitor reports nothing, and starts again when asked.
    changes->Trigger();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(2u, listener.Values().size());
    monitor.Start();
    ASSERT_TRUE(listener.WaitForCount(3));  // the change made while stopped is read on restart
    monitor.Stop();
}

TEST(NetworkMonitor, UsableAdapterIsUpAndNeitherLoopbackVirtualNorTunnel) {
    struct Case {
        TInterfaceState state;
        bool usable;
    } cases[] = {
        {{"eth0", true, false, false, false}, true},
        {{"eth0", false, false, false, false}, false},
        {{"lo", true, true, false, false}, false},
        {{"docker0", true, false, true, false}, false},
        {{"gre1", true, false, false, true}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.usable, HasUsableAdapter({c.state})) << c.state.name;
    }
    // One usable adapter is enough, whatever its position; an empty list has none.
    EXPECT_TRUE(HasUsableAdapter({cases[2].state, cases[0].state}));
    EXPECT_FALSE(HasUsableAdapter({}));
}

TEST(NetworkMonitor, ProcessMonitorStartsAndStopsCleanly) {
    CNetworkMonitor* monitor = CNetworkMonitor::GetInstance();
    EXPECT_EQ(monitor, CNetworkMonitor::GetInstance());
    monitor->Start();
    monitor->Stop();
    monitor->Start();
    monitor->Stop();

    for (const auto& address : GetLocalIPv4Addresses()) {
        EXPECT_NE(0u, address.rfind("127.", 0)) << address;  // loopback is never listed
    }
    bool sawLoopback = false;
    for (const auto& i : ReadInterfaces()) {
        sawLoopback = sawLoopback || (i.name == "lo" && i.loopback);
    }
    EXPECT_TRUE(sawLoopback);
}
