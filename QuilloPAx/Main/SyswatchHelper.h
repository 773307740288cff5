// The automatic presence: while a user is signed in, away when the desktop is locked, while the screen saver runs
// or after the configured idle minutes, busy while a full-screen program runs, and online again when that ends,
// as the user's away-status settings allow. A presence the user chose is never changed, nor overridden on return.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/trackable.hpp>
#include <zqlib/zqlib.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "QuilloPAx/Main/util/Singleton.h"
#include "QuilloPAx/Main/util/SyswatchController.h"

class CSyswatchHelper : public Singleton<CSyswatchHelper>,
                        public Util::CSyswatchController,
                        public boost::signals2::trackable {
public:
    static constexpr int kOnline = 400;
    static constexpr int kAway = 100;
    static constexpr int kBusy = 600;
    static constexpr UINT_PTR kTimerId = 12168;
    static constexpr UINT kIntervalMs = 500;

    explicit CSyswatchHelper(Path path = Path::FromSystem, std::wstring syswatchFolder = {});
    ~CSyswatchHelper() override;

    // Starts on a successful sign-in and stops at logout; 1.
    int Create(HWND window);
    void Start();
    void Stop();
    // 5 a full-screen program started, 6 it ended (the container's report).
    void OnFullScreenRunning(int kind);
    void OnSystemLocked() override;
    void OnSystemUnLock() override;
    // One tick of the rules (the 500 ms timer's work).
    void TimerCallBack();

    bool Running() const { return m_timerId != 0; }
    int CurrentPriority() const { return m_priority; }

private:
    struct Settings;
    struct Request {
        int presence = 0;
        int priority = 0;
    };

    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    static void ZQ_CALL OnPresenceChanged(_ZqAsyncArgs args);
    void CheckInputSensors(int minutes);
    void CheckScreenSaverSensors();
    void ChangePresence(int presence, int priority);
    // The rule that set `presence` ended: online again while the user still has it, else only forgotten.
    void Return(bool* flag, int presence, const wchar_t* line);
    int Presence() const;

    UINT_PTR m_timerId = 0;
    bool m_idle = false;
    bool m_fullScreen = false;
    bool m_screenSaver = false;
    bool m_locked = false;
    bool m_fullScreenRule = false;
    int m_priority = 0;
    // The latest last input read (GetTickCount64 time); none before the first read.
    std::optional<ULONGLONG> m_lastInput;
    std::map<intptr_t, std::shared_ptr<Request>> m_requests;
    std::vector<boost::signals2::scoped_connection> m_connections;
};
