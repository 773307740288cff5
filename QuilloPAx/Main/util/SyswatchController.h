// Where a locked or unlocked desktop is learnt: session notifications to the message manager's window on systems
// that have them, else the syswatch event relay (libsyswatch.so from the control's own folder), whose callbacks
// arrive on syswatch's thread and are passed to the UI thread. The owner overrides OnSystemLocked and
// OnSystemUnLock.
#pragma once

#include <boost/any.hpp>
#include <boost/signals2/connection.hpp>
#include <windows.h>

#include <memory>
#include <string>

namespace Util {

class CSyswatchController {
public:
    // FromSystem asks the system's version; the others force a path (tests).
    enum class Path { FromSystem, Sessions, Syswatch };

    explicit CSyswatchController(Path path = Path::FromSystem, std::wstring syswatchFolder = {});
    virtual ~CSyswatchController();
    CSyswatchController(const CSyswatchController&) = delete;
    CSyswatchController& operator=(const CSyswatchController&) = delete;

    virtual void OnSystemLocked() {}
    virtual void OnSystemUnLock() {}

    // 1 when the notifications or the relay are subscribed, 0 when neither could be (the lock rule is then off).
    int Start();
    void Stop();

    // The relay's callback: 4 display locked, 5 unlocked; user is the controller's liveness token.
    static void CALLBACK OnSensEvent(int event, void* user);
    // The message manager's session change (6010): 7 locked, 8 unlocked.
    void OnSessionChange(unsigned long id, const boost::any& value);

private:
    using Subscribe = int (*)(int, void (*)(int, void*), void*);
    using Unsubscribe = int (*)(int, void (*)(int, void*));

    bool UsesSessions() const;
    void OnRelayedEvent(int event);

    Path m_path;
    std::wstring m_syswatchFolder;
    HMODULE m_syswatch = nullptr;
    Subscribe m_subscribe = nullptr;
    Unsubscribe m_unsubscribe = nullptr;
    // Connected once for the controller's life, however often it starts.
    boost::signals2::scoped_connection m_sessionChange;
    // Handed to the relay as its user pointer; posted calls check that the controller still lives.
    std::shared_ptr<CSyswatchController*> m_alive;
};

}  // namespace Util
