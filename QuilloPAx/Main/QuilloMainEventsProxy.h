// How the main object, the core callback adapter and the pages raise the control's COM events: the control's
// connection point implements this interface and hands it to the main object, which passes it on. Each Fire_
// invokes one event of _IQuilloPAxCtrlEvents on every connected sink in order and answers the last sink's result
// (0 without a sink). Texts may be null. UI thread.
#pragma once

#include <windows.h>
#include <wtypes.h>

#include "QuilloPAx/UI/MsgBox.h"

class IQuilloMainEventsProxy : public IZqInterfaceBase {
public:
    ~IQuilloMainEventsProxy() override = default;
    virtual HRESULT Fire_OnCommonEvent(unsigned long kind, const wchar_t* data) = 0;
    virtual HRESULT Fire_MyPortraitChanged() = 0;
    virtual HRESULT Fire_MyNickNameChanged(const wchar_t* nickName) = 0;
    virtual HRESULT Fire_CustomStatusListChanged(const wchar_t* status) = 0;
    virtual HRESULT Fire_CurrentStatusChanged(const wchar_t* status) = 0;
    virtual HRESULT Fire_ComMoodPhraseChanged(const wchar_t* moodPhrase) = 0;
    virtual HRESULT Fire_SyncMoodPhrase(const wchar_t* moodPhrase) = 0;
    virtual HRESULT Fire_OnComS2Cerror(const wchar_t* error) = 0;
    virtual HRESULT Fire_OnContactStateChange(unsigned long state, const wchar_t* friendState) = 0;
    virtual HRESULT Fire_OnUserPresenceChange(unsigned long presence, const wchar_t* description) = 0;
    virtual HRESULT Fire_OnComSystemMsg(const wchar_t* message) = 0;
    virtual HRESULT Fire_OnComNormalMsg(const wchar_t* message) = 0;
    virtual HRESULT Fire_OnPopupLadderWindow(const wchar_t* message) = 0;
    virtual HRESULT Fire_ComLoginClean() = 0;
    virtual HRESULT Fire_OnUserStateChange(const wchar_t* state) = 0;
    // The sink may store a BSTR in *path, which the caller frees.
    virtual HRESULT Fire_GetSkinPath(BSTR* path) = 0;
    virtual HRESULT Fire_GetLogPath(BSTR* path) = 0;
};

// The proxy the main object hands out while no control has given it one: every event goes nowhere.
class CNullEventsProxy : public IQuilloMainEventsProxy {
public:
    HRESULT Fire_OnCommonEvent(unsigned long, const wchar_t*) override { return S_OK; }
    HRESULT Fire_MyPortraitChanged() override { return S_OK; }
    HRESULT Fire_MyNickNameChanged(const wchar_t*) override { return S_OK; }
    HRESULT Fire_CustomStatusListChanged(const wchar_t*) override { return S_OK; }
    HRESULT Fire_CurrentStatusChanged(const wchar_t*) override { return S_OK; }
    HRESULT Fire_ComMoodPhraseChanged(const wchar_t*) override { return S_OK; }
    HRESULT Fire_SyncMoodPhrase(const wchar_t*) override { return S_OK; }
    HRESULT Fire_OnComS2Cerror(const wchar_t*) override { return S_OK; }
    HRESULT Fire_OnContactStateChange(unsigned long, const wchar_t*) override { return S_OK; }
    HRESULT Fire_OnUserPresenceChange(unsigned long, const wchar_t*) override { return S_OK; }
    HRESULT Fire_OnComSystemMsg(const wchar_t*) override { return S_OK; }
    HRESULT Fire_OnComNormalMsg(const wchar_t*) override { return S_OK; }
    HRESULT Fire_OnPopupLadderWindow(const wchar_t*) override { return S_OK; }
    HRESULT Fire_ComLoginClean() override { return S_OK; }
    HRESULT Fire_OnUserStateChange(const wchar_t*) override { return S_OK; }
    HRESULT Fire_GetSkinPath(BSTR*) override { return S_OK; }
    HRESULT Fire_GetLogPath(BSTR*) override { return S_OK; }
};
