// Captures zqlib's log as the host's log callback receives it: the writer runs without log files and hands every
// text to the capture on the writer's own thread. One capture at a time, since the logger is process-wide.
// Header-only, like HostQueue.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EventWait.h"
#include "zqlib/sys/log/Log.h"

namespace quillo::test {

class LogCapture {
  public:
    // Starts the writer with every level; what an earlier capture received is forgotten.
    LogCapture() {
        {
            std::lock_guard<std::mutex> lock(Mutex());
            Received().clear();
        }
        m_started = zqsys::InitLogger(L"", L"", 255, 20, 2, &Append);
    }
    ~LogCapture() { zqsys::ShutdownLogger(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Whether the writer started.
    bool Started() const { return m_started; }

    // Stops the writer: every text logged before has then arrived.
    void Stop() { zqsys::ShutdownLogger(); }

    // The texts received so far, in order.
    std::vector<std::wstring> Texts() const {
        std::lock_guard<std::mutex> lock(Mutex());
        return Received();
    }

    // Stops the writer and returns everything logged, in order, as one text.
    std::wstring Finish() {
        Stop();
        std::wstring all;
        for (const std::wstring& text : Texts()) {
            all += text;
        }
        return all;
    }

    // How many of the texts received so far contain fragment.
    size_t Count(const std::wstring& fragment) const {
        size_t count = 0;
        for (const std::wstring& text : Texts()) {
            count += text.find(fragment) != std::wstring::npos ? 1 : 0;
        }
        return count;
    }

    // Texts arrive on the writer's thread: waits until count of them contain fragment.
    bool WaitFor(const std::wstring& fragment, size_t count = 1) const {
        const auto end = std::chrono::steady_clock::now() + kEventWait;
        while (Count(fragment) < count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Count(fragment) >= count;
    }

  private:
    static void Append(const wchar_t* text) {
        std::lock_guard<std::mutex> lock(Mutex());
        Received().emplace_back(text);
    }
    static std::vector<std::wstring>& Received() {
        static std::vector<std::wstring> texts;
        return texts;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }

    bool m_started = false;
};

}  // namespace quillo::test
