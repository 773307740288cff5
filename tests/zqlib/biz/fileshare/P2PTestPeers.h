// Wire-level helpers of the P2P tests: a loopback peer that runs a script on each connection (injects bytes in
// any split, records what the channel writes), a recorder of channel notifications, and raw-socket reads and
// writes. Waits for an event last as long as ctest lets a test run; a check that nothing comes passes its own limit.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/EventWait.h"
#include "tests/support/LoopbackServer.h"
#include "zqlib/biz/fileshare/P2PChannel.h"
#include "zqlib/sys/proactor/TcpProactor.h"

namespace quillo::test {

// Runs script on every accepted connection (on the connection's thread).
class ScriptedPeer : public LoopbackServer {
  public:
    using Script = std::function<void(PeerSocket&)>;
    explicit ScriptedPeer(Script script) : m_script(std::move(script)) { Start(); }
    ~ScriptedPeer() override { Stop(); }

  protected:
    void Serve(PeerSocket& peer) override { m_script(peer); }

  private:
    Script m_script;
};

// Records what a channel reports; OnChannelData takes every byte.
class ChannelRecorder : public zqbiz::CP2PChannelNotify {
  public:
    void OnChannelConnected(zqbiz::CP2PChannel*) override { Add("connected"); }
    void OnChannelError(zqbiz::CP2PChannel*, int32_t code, int32_t) override { Add("error " + std::to_string(code)); }
    void OnChannelSendComplete(zqbiz::CP2PChannel*, uint8_t*) override { Add("sent"); }
    void OnChannelData(zqbiz::CP2PChannel*, zqbiz::CP2PReceiveBuffer& buffer) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_data.append(buffer.Data(), buffer.Size());
        buffer.Consume(buffer.Size());
        m_changed.notify_all();
    }
    void GetActiveSessionCounts(int32_t* sending, int32_t* receiving) override { *sending = *receiving = 0; }
    void OnChannelNegotiated(zqbiz::CP2PChannel*) override { Add("negotiated"); }

    bool WaitFor(const std::string& event, int timeoutMs = kEventWaitMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& e : m_events) {
                if (e == event) return true;
            }
            return false;
        });
    }
    bool WaitForData(size_t size, int timeoutMs = kEventWaitMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_data.size() >= size; });
    }
    // The events other than "sent", in order.
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& e : m_events) {
            if (e != "sent") out.push_back(e);
        }
        return out;
    }
    std::string Data() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }

  private:
    void Add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::string m_data;
};

// Runs call on the proactor's thread and waits for it.
inline void OnProactor(zqsys::proactor::tcp_proactor& proactor, const std::function<void()>& call) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    proactor.Post([call, done] {
        call();
        done->set_value();
    });
    finished.wait_for(kEventWait);
}

inline bool RawWrite(int fd, const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Reads exactly count bytes (fewer on end of stream or after timeoutMs).
inline std::string RawRead(int fd, size_t count, int timeoutMs = kEventWaitMs) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - out.size()), 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// True when the other side closed the connection within timeoutMs.
inline bool RawClosed(int fd, int timeoutMs = kEventWaitMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, 0) <= 0;
}

}  // namespace quillo::test
