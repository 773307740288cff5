// An events proxy for tests: each event fired reaches Record with its name (without "Fire_"), its number when it
// has one and its text (hasText false for the events that carry none), so that each test writes its own lines.
#pragma once

#include <oleauto.h>

#include "QuilloPAx/Main/QuilloMainEventsProxy.h"

namespace quillo::test {

class EventsProxyRecorder : public IQuilloMainEventsProxy {
public:
    HRESULT Fire_OnCommonEvent(unsigned long k, const wchar_t* t) override { return Record(L"OnCommonEvent", &k, t); }
    HRESULT Fire_MyPortraitChanged() override { return Record(L"MyPortraitChanged", nullptr, nullptr, false); }
    HRESULT Fire_MyNickNameChanged(const wchar_t* t) override { return Record(L"MyNickNameChanged", nullptr, t); }
    HRESULT Fire_CustomStatusListChanged(const wchar_t* t) override {
        return Record(L"CustomStatusListChanged", nullptr, t);
    }
    HRESULT Fire_CurrentStatusChanged(const wchar_t* t) override { return Record(L"CurrentStatusChanged", nullptr, t); }
    HRESULT Fire_ComMoodPhraseChanged(const wchar_t* t) override { return Record(L"ComMoodPhraseChanged", nullptr, t); }
    HRESULT Fire_SyncMoodPhrase(const wchar_t* t) override { return Record(L"SyncMoodPhrase", nullptr, t); }
    HRESULT Fire_OnComS2Cerror(const wchar_t* t) override { return Record(L"OnComS2Cerror", nullptr, t); }
    HRESULT Fire_OnContactStateChange(unsigned long s, const wchar_t* t) override {
        return Record(L"OnContactStateChange", &s, t);
    }
    HRESULT Fire_OnUserPresenceChange(unsigned long p, const wchar_t* t) override {
        return Record(L"OnUserPresenceChange", &p, t);
    }
    HRESULT Fire_OnComSystemMsg(const wchar_t* t) override { return Record(L"OnComSystemMsg", nullptr, t); }
    HRESULT Fire_OnComNormalMsg(const wchar_t* t) override { return Record(L"OnComNormalMsg", nullptr, t); }
    HRESULT Fire_OnPopupLadderWindow(const wchar_t* t) override { return Record(L"OnPopupLadderWindow", nullptr, t); }
    HRESULT Fire_ComLoginClean() override { return Record(L"ComLoginClean", nullptr, nullptr, false); }
    HRESULT Fire_OnUserStateChange(const wchar_t* t) override { return Record(L"OnUserStateChange", nullptr, t); }

protected:
    virtual HRESULT Record(const wchar_t* name, const unsigned long* value, const wchar_t* text,
                           bool hasText = true) = 0;
};

}  // namespace quillo::test
