// The fixture of the control shell's tests: a fake core and recording page modules writing into one call log, a
// recording events proxy, the message manager on a window of its own and the client UI fixture (offscreen
// windows, the build tree's install folder). Notifications of the login flow are logged too ("Notify 1041 (0, 8)").
#pragma once

#include <boost/any.hpp>
#include <boost/signals2/connection.hpp>
#include <oleauto.h>

#include <string>
#include <vector>

#include "QuilloPAx/Main/Login.h"
#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/support/RecordingWndProc.h"
#include "tests/support/fakezq/EventsProxyRecorder.h"
#include "tests/support/fakezq/FakeZqCore.h"
#include "tests/support/fakezq/RecordingUiModules.h"

namespace quillo::test {

// Each event fired becomes a line of the core's log: "Fire_OnUserStateChange(1)".
class RecordingEventsProxy : public EventsProxyRecorder {
public:
    HRESULT Fire_GetSkinPath(BSTR* path) override {
        if (answerSkinPath && path) *path = SysAllocString(skinPath.c_str());
        return Log(L"GetSkinPath");
    }
    HRESULT Fire_GetLogPath(BSTR*) override { return Log(L"GetLogPath"); }

    // What a sink answers to GetSkinPath (nothing unless set).
    bool answerSkinPath = false;
    std::wstring skinPath;

private:
    HRESULT Record(const wchar_t* name, const unsigned long* value, const wchar_t* text, bool hasText) override {
        std::wstring line = std::wstring(L"Fire_") + name + L"(";
        if (value) line += std::to_wstring(*value) + L", ";
        if (hasText) line += text ? text : L"null";
        return Line(line + L")");
    }
    static HRESULT Log(const std::wstring& name) { return Line(L"Fire_" + name + L"()"); }
    static HRESULT Line(const std::wstring& line) {
        if (FakeZqCore* core = FakeZqCore::Current()) core->Line(line);
        return S_OK;
    }
};

class ShellTest : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
        MsgMgr::Instance().Attach(window.Handle());
        CQuilloMain::Instance().SetEventsProxy(&events);
        Login::Instance().ConnectMessages();
        for (unsigned long id : {LOGINING_MSG, LOGIN_SUCCESS_MSG, LOGIN_FAILED_MSG, PRE_LOGOUT_MSG, LOGOUT_MSG}) {
            notifications.emplace_back(MsgMgr::Connect(id, [](unsigned long id, boost::any value) {
                auto* state = boost::any_cast<MsgValue::LogonState>(&value);
                core().Line(L"Notify " + std::to_wstring(id) +
                            (state ? L" (" + std::to_wstring(state->get<0>()) + L", " +
                                         std::to_wstring(state->get<1>()) + L")"
                                   : std::wstring()));
            }, -2));
        }
    }
    void TearDown() override {
        notifications.clear();
        CQuilloMain::Instance().WithdrawEventsProxy(&events);
        qquilloui::SetModalHook(nullptr);
        Settle();
        PaxUi::TearDown();
    }

    static FakeZqCore& core() { return *FakeZqCore::Current(); }

    // One turn of the message loop: posted calls and notifications run.
    static void Settle() {
        InputScript::Pump();
        QtUiEnvironment::Ticks().Advance(1);
        InputScript::Pump();
    }

    // Raises a logon state change for the agent through the table it registered.
    void Logon(int32_t agent, int32_t previous, int32_t state, int32_t reason = 0, int32_t code = 0,
               const wchar_t* text = nullptr) {
        _ZqLogonStatusChangedArgs args{previous, state, reason, code, text, nullptr};
        GCallBackAdapterTable(agent).OnLogonStatusChanged(agent, args);
    }
    // The session table the agent registered, or the main object's table for an agent that registered none.
    const _ZqSessionEventHandlers& GCallBackAdapterTable(int32_t agent) {
        const _ZqSessionEventHandlers* table = core().Session(agent);
        return table ? *table : CQuilloMain::Instance().GetEventHandlers();
    }
    // Signs a user in on the fake core and clears the log: the agent's id.
    int32_t SignIn(const std::wstring& id = L"13800000000") {
        Login::Instance().DoLogin(id, L"secret");
        const int32_t agent = Login::Instance().GetAgent();
        Logon(agent, 0, 2);
        Logon(agent, 2, 4);
        Settle();
        core().ClearLines();
        return agent;
    }
    std::vector<std::wstring> Lines() const { return FakeZqCore::Current()->Lines(); }

    RecordingWindow window;
    FakeZqCore fake;
    RecordingUiModules modules;
    RecordingEventsProxy events;
    std::vector<boost::signals2::scoped_connection> notifications;
};

}  // namespace quillo::test
