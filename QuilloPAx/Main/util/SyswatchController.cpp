/*
 * Reports when the session or display is locked and unlocked, from one of two sources picked by
 * UsesSessions. On the session path Start registers MsgMgr's window, and changes arrive as
 * SESSION_CHANGE_MSG in OnSessionChange. On the relay path a loaded library calls OnSensEvent,
 * which posts to the UI thread and ends in OnRelayedEvent. Both lead to OnSystemLocked and
 * OnSystemUnLock. MsgMgr needs its window before Start, since registration and posting both use
 * it.
 */
#include "QuilloPAx/Main/util/SyswatchController.h"

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"

namespace Util {
namespace {

constexpr int kDisplayLocked = 4;
constexpr int kDisplayUnlocked = 5;
constexpr int kSessionLock = 7;
constexpr int kSessionUnlock = 8;

using RegisterSession = BOOL(WINAPI*)(HWND, DWORD);
using UnregisterSession = BOOL(WINAPI*)(HWND);

// Calls a session-notification entry point of wtsapi32 on the message manager's window.
template <class F, class... Args>
BOOL CallWtsApi(const char* name, Args... args) {
    HMODULE wts = LoadLibraryW(L"wtsapi32.dll");
    if (!wts) return FALSE;
    const auto function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(wts, name)));
    const BOOL result = function ? function(MsgMgr::Instance().GetWindow(), args...) : FALSE;
    FreeLibrary(wts);
    return result;
}

// The relay's user pointer: it lives as long as the process, since syswatch may call while a controller goes; it
// names the controller that subscribed last (the monitor is a singleton).
std::weak_ptr<CSyswatchController*>* RelayUser(const std::shared_ptr<CSyswatchController*>& alive) {
    static std::weak_ptr<CSyswatchController*> user;
    user = alive;
    return &user;
}

}  // namespace

CSyswatchController::CSyswatchController(Path path, std::wstring syswatchFolder)
    : m_path(path), m_syswatchFolder(std::move(syswatchFolder)), m_alive(std::make_shared<CSyswatchController*>(this)) {}

// Stop ends the relay's subscriptions; the cleared pointer then covers a relayed call that was
// posted but hasn't run.
CSyswatchController::~CSyswatchController() {
    if (m_syswatch) Stop();
    *m_alive = nullptr;
}

bool CSyswatchController::UsesSessions() const {
    if (m_path != Path::FromSystem) return m_path == Path::Sessions;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version)) return false;
    // Version 5.0 takes the relay, while 5.1 and 6.0 take sessions. A failed version query also
    // means the relay.
    return version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion > 0);
}

int CSyswatchController::Start() {
    // A second Start must not connect again, or each lock would be reported twice.
    if (!m_sessionChange.connected()) {
        m_sessionChange = MsgMgr::Connect(
            SESSION_CHANGE_MSG, [this](unsigned long id, boost::any value) { OnSessionChange(id, value); }, -1);
    }
    // Zero limits the notifications to this session.
    if (UsesSessions()) return CallWtsApi<RegisterSession>("WTSRegisterSessionNotification", DWORD{0}) ? 1 : 0;
    // The relay from the control's own folder, never by a bare name that the search path could answer.
    const std::wstring folder = m_syswatchFolder.empty() ? GetModuleFolder() : m_syswatchFolder;
    // A handle already held is kept: each LoadLibraryW adds a reference, and Stop frees just one.
    if (!m_syswatch) m_syswatch = LoadLibraryW((folder + L"/libsyswatch.so").c_str());
    if (!m_syswatch) {
        ZQLOG_WARNING(L"syswatch not loaded: the lock rule is off");
        return 0;
    }
    m_subscribe = reinterpret_cast<Subscribe>(reinterpret_cast<void*>(GetProcAddress(m_syswatch, "sens_simple_subscribe")));
    m_unsubscribe =
        reinterpret_cast<Unsubscribe>(reinterpret_cast<void*>(GetProcAddress(m_syswatch, "sens_simple_unsubscribe")));
    if (m_subscribe) {
        void* user = RelayUser(m_alive);
        m_subscribe(kDisplayLocked, &CSyswatchController::OnSensEvent, user);
        m_subscribe(kDisplayUnlocked, &CSyswatchController::OnSensEvent, user);
    }
    return 1;
}

// Leaves the SESSION_CHANGE_MSG slot connected; a later Start finds it and adds no second one.
void CSyswatchController::Stop() {
    if (UsesSessions()) {
        CallWtsApi<UnregisterSession>("WTSUnRegisterSessionNotification");
        return;
    }
    if (m_unsubscribe) {
        // Unsubscribing calls into the library, so it comes before FreeLibrary. Both function
        // pointers are cleared because they point into the library.
        m_unsubscribe(kDisplayLocked, &CSyswatchController::OnSensEvent);
        m_unsubscribe(kDisplayUnlocked, &CSyswatchController::OnSensEvent);
    }
    m_subscribe = nullptr;
    m_unsubscribe = nullptr;
    if (m_syswatch) FreeLibrary(m_syswatch);
    m_syswatch = nullptr;
}

void CALLBACK CSyswatchController::OnSensEvent(int event, void* user) {
    if (event != kDisplayLocked && event != kDisplayUnlocked) return;
    auto* token = static_cast<std::weak_ptr<CSyswatchController*>*>(user);
    if (!token) return;
    // syswatch calls from its own thread: the rules and the core run on the UI thread only.
    MsgMgr::PostSignal([weak = *token, event] {
        // Checked when the call runs, since the controller may be destroyed between the event and
        // this turn of the message loop.
        if (auto alive = weak.lock(); alive && *alive) (*alive)->OnRelayedEvent(event);
    });
}

void CSyswatchController::OnRelayedEvent(int event) {
    if (event == kDisplayLocked) OnSystemLocked();
    if (event == kDisplayUnlocked) OnSystemUnLock();
}

// The pointer form of any_cast gives null for another type instead of throwing. Session reasons
// must not reach OnRelayedEvent, as the numbers differ by path: unlock is 8 here and 5 from the
// relay.
void CSyswatchController::OnSessionChange(unsigned long, const boost::any& value) {
    const int* reason = boost::any_cast<int>(&value);
    if (!reason) return;
    if (*reason == kSessionLock) OnSystemLocked();
    if (*reason == kSessionUnlock) OnSystemUnLock();
}

}  // namespace Util
