#include "QuilloPAx/Main/SyswatchHelper.h"

#include <algorithm>

#include "QuilloPAx/Main/Login.h"
#include "QuilloPAx/Main/util/AsyncContexts.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"

namespace {

constexpr int kFullScreenStarted = 5;
constexpr int kFullScreenEnded = 6;
constexpr int kLockPriority = 4;
constexpr int kScreenSaverPriority = 2;
constexpr int kIdlePriority = 1;
constexpr int kFullScreenPriority = 3;
constexpr ULONGLONG kMinuteMs = 60'000;

// The monitor whose timer runs: the timer procedure has no other way to reach it.
CSyswatchHelper* g_timerOwner = nullptr;

}  // namespace

// The user's away-status settings for the signed-in agent, freed when it goes; null when the core has none.
struct CSyswatchHelper::Settings {
    Settings() : record(ZqQueryAwaystautsConfig(Login::Instance().GetAgent())) {
        if (!record) ZQLOG_WARNING(L"ZqQueryAwaystautsConfig return NULL!");
    }
    ~Settings() {
        if (record) ZqFreeAwaystautsConfig(record);
    }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;
    _ZqAwayStatusConfig* record;
};

CSyswatchHelper::CSyswatchHelper(Path path, std::wstring syswatchFolder)
    : CSyswatchController(path, std::move(syswatchFolder)) {}

CSyswatchHelper::~CSyswatchHelper() {
    if (m_timerId) KillTimer(nullptr, m_timerId);
    if (g_timerOwner == this) g_timerOwner = nullptr;
    for (const auto& [id, request] : m_requests) Util::AsyncContexts::Remove(id);
}

int CSyswatchHelper::Create(HWND) {
    m_connections.emplace_back(MsgMgr::Connect(LOGIN_SUCCESS_MSG, [this](unsigned long, boost::any) { Start(); }, -1));
    for (unsigned long id : {LOGOUT_MSG, PRE_LOGOUT_MSG})
        m_connections.emplace_back(MsgMgr::Connect(id, [this](unsigned long, boost::any) { Stop(); }, -1));
    ZQLOG_MESSAGE(L"系统状态监视器创建成功！");
    return 1;
}

void CSyswatchHelper::Start() {
    ZQLOG_MESSAGE(L"开始系统状态监视！");
    CSyswatchController::Start();
    if (m_timerId) KillTimer(nullptr, m_timerId);
    g_timerOwner = this;
    m_timerId = SetTimer(nullptr, kTimerId, kIntervalMs, &CSyswatchHelper::OnTimer);
}

void CSyswatchHelper::Stop() {
    ZQLOG_MESSAGE(L"终止系统状态监视！");
    if (m_timerId) KillTimer(nullptr, m_timerId);
    m_timerId = 0;
    CSyswatchController::Stop();
}

void CALLBACK CSyswatchHelper::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (g_timerOwner) g_timerOwner->TimerCallBack();
}

void CSyswatchHelper::TimerCallBack() {
    const Settings settings;
    if (!settings.record) return;
    m_fullScreenRule = settings.record->busyOnFullScreen != 0;
    if (settings.record->awayOnIdle) CheckInputSensors(settings.record->awayOnIdleMinutes);
    if (settings.record->awayOnScreenSaver) CheckScreenSaverSensors();
}

void CSyswatchHelper::CheckInputSensors(int minutes) {
    const ULONGLONG limit = static_cast<ULONGLONG>(std::max(minutes, 0)) * kMinuteMs;
    // The last input can only be later than one read before. Until even that one is older than the limit, no answer
    // could set away, so the question, on an X desktop a round trip to the server, waits. While the user is away for
    // idleness every tick asks: input, or a changed setting, brings the user back.
    if (!m_idle && (minutes <= 0 || (m_lastInput && GetTickCount64() - *m_lastInput <= limit))) return;
    LASTINPUTINFO input{};
    input.cbSize = sizeof input;
    if (!GetLastInputInfo(&input)) return;
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG idle = static_cast<DWORD>(static_cast<DWORD>(now) - input.dwTime);
    m_lastInput = idle <= now ? std::optional<ULONGLONG>(now - idle) : std::nullopt;
    if (minutes > 0 && idle > limit) {
        if (m_idle || m_priority >= kFullScreenPriority || Presence() != kOnline) return;
        ZQLOG_MESSAGE(L"长时间无键盘鼠标消息，设置为离开状态!");
        ChangePresence(kAway, kIdlePriority);
        m_idle = true;
    } else if (m_idle) {
        Return(&m_idle, kAway, L"键盘鼠标消息有动作，设置为上线状态!");
    }
}

void CSyswatchHelper::CheckScreenSaverSensors() {
    BOOL running = FALSE;
    if (!SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0)) return;
    if (running) {
        if (m_priority >= kScreenSaverPriority || Presence() != kOnline) return;
        m_screenSaver = true;
        ZQLOG_MESSAGE(L"屏幕保护运行，设置为离开状态!");
        ChangePresence(kAway, kScreenSaverPriority);
    } else if (m_screenSaver) {
        Return(&m_screenSaver, kAway, L"屏幕保护退出，设置为上线状态!");
    }
}

void CSyswatchHelper::OnSystemLocked() {
    ZQLOG_TRACE(L"enter CSyswatchHelper::OnSystemLocked!");
    const Settings settings;
    if (!settings.record || !settings.record->awayOnScreenSaver) return;
    if (m_priority >= kLockPriority || Presence() != kOnline) return;
    ZQLOG_MESSAGE(L"计算机被锁定，转变成离开状态！");
    m_locked = true;
    ChangePresence(kAway, kLockPriority);
}

void CSyswatchHelper::OnSystemUnLock() {
    ZQLOG_TRACE(L"enter CSyswatchHelper::OnSystemUnLock!");
    const Settings settings;
    if (!settings.record || !settings.record->awayOnScreenSaver || !m_locked) return;
    Return(&m_locked, kAway, L"计算机被解锁，转变成在线状态！");
}

void CSyswatchHelper::OnFullScreenRunning(int kind) {
    if (!m_fullScreenRule) return;
    ZQLOG_TRACE(L"OnFullScreenRunning %d", kind);
    if (kind == kFullScreenStarted) {
        if (m_fullScreen || m_priority >= 1 || Presence() != kOnline) return;
        ZQLOG_MESSAGE(L"有全屏程序运行，设置为忙碌状态!");
        ChangePresence(kBusy, kFullScreenPriority);
        m_fullScreen = true;
    } else if (kind == kFullScreenEnded && m_fullScreen) {
        Return(&m_fullScreen, kBusy, L"全屏程序推出，设置为在线状态!");
    }
}

void CSyswatchHelper::Return(bool* flag, int presence, const wchar_t* line) {
    *flag = false;
    // A presence the user picked since the rule applied stays: only the rule's own presence goes back to online,
    // also while the change to it is still on its way (a quick unlock must not leave the user away).
    const bool pending = std::any_of(m_requests.begin(), m_requests.end(),
                                     [presence](const auto& request) { return request.second->presence == presence; });
    if (!pending && Presence() != presence) {
        m_priority = 0;
        return;
    }
    ZQLOG_MESSAGE(line);
    ChangePresence(kOnline, 0);
}

int CSyswatchHelper::Presence() const {
    _ZqMyPresence* presence = ZqQueryPresence(Login::Instance().GetAgent());
    if (!presence) return -2;
    const int value = presence->value;
    ZqFreePresence(presence);
    return value;
}

void CSyswatchHelper::ChangePresence(int presence, int priority) {
    if (!Login::Instance().IsLoggedIn()) return;
    ZQLOG_TRACE(L"zq_mainpresence_t: %d,Priority:%d", presence, priority);
    auto request = std::make_shared<Request>(Request{presence, priority});
    const intptr_t id = Util::AsyncContexts::Add(std::static_pointer_cast<void>(std::shared_ptr<CSyswatchHelper>(
        request, this)));
    m_requests[id] = request;
    if (ZqChangePresence(_ZqAsyncArgs{Login::Instance().GetAgent(), id, 0}, presence, L"",
                         &CSyswatchHelper::OnPresenceChanged) != 0) {
        m_requests.erase(id);
        Util::AsyncContexts::Remove(id);
    }
}

void ZQ_CALL CSyswatchHelper::OnPresenceChanged(_ZqAsyncArgs args) {
    // An id whose monitor is gone, or that the registry never had, is dropped.
    const std::shared_ptr<CSyswatchHelper> helper = Util::AsyncContexts::FindAs<CSyswatchHelper>(args.context);
    Util::AsyncContexts::Remove(args.context);
    if (!helper) return;
    const auto found = helper->m_requests.find(args.context);
    if (found == helper->m_requests.end()) return;
    if (args.result == 0) helper->m_priority = found->second->priority;
    helper->m_requests.erase(found);
}
