// CQuilloMain: the one main object behind the control. It holds the two tables of core callbacks that every agent
// registers, the control's window and the control's events proxy, through which the shell raises COM events.
// UI thread.
#pragma once

#include <windows.h>

#include <zqlib/ZqEvents.h>

#include "QuilloPAx/Main/QuilloMainEventsProxy.h"
#include "QuilloPAx/Main/util/Singleton.h"

class CQuilloMain : public Singleton<CQuilloMain> {
public:
    CQuilloMain();
    ~CQuilloMain() override;
    CQuilloMain(const CQuilloMain&) = delete;
    CQuilloMain& operator=(const CQuilloMain&) = delete;

    const _ZqSessionEventHandlers& GetEventHandlers() const { return m_eventHandlers; }
    const _ZqPGroupEventHandlers& GetGroupHandlers() const { return m_groupHandlers; }

    // The control's proxy, or a do-nothing one while no control gave one (or after it withdrew it).
    IQuilloMainEventsProxy& GetEventsProxy();
    void SetEventsProxy(IQuilloMainEventsProxy* proxy) { m_eventsProxy = proxy; }

    // The control window (null before the control made it).
    HWND GetMainWnd() const { return m_controlWindow; }
    void SetMainWnd(HWND window) { m_controlWindow = window; }

    // A system message pushed by the service: logged and fired to the container as a SysMsg document.
    void OnSystemMessage(const _ZqSystemMessageArgs* message);

private:
    _ZqSessionEventHandlers m_eventHandlers{};
    _ZqPGroupEventHandlers m_groupHandlers{};
    IQuilloMainEventsProxy* m_eventsProxy = nullptr;
    HWND m_controlWindow = nullptr;
};
