// A voice chat end to end: the client's main object over the real libzqlib.so signs A in against the local service
// run in this process; B, a second user signed in through the library's exports, invites A and C. A's window shows
// B's invitation with C's row, and A's accept in it reaches the service.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include <zqlib/ZqIvr.h>

#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/biz/Ivr/IvrHandler.h"
#include "tests/QuilloPAx/biz/e2e/ExportAgent.h"
#include "tests/QuilloPAx/biz/e2e/ServiceE2e.h"

namespace quillo::test {
namespace {

bool WaitFor(const std::function<bool()>& done) { return ClientUnderTest::WaitFor(done); }

class VoiceChatE2e : public ServiceE2e {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        sim::TSimStartOptions options;
        options.seed = Seed();
        StartService("quillo-voice-chat-e2e", options);
        StartClient();
    }

    // The demo seed's A (100001) and B (100002, no sign-on code), and C (100003), a contact of both; A lets B's
    // voice-chat invitations ring.
    static sim::TSimSeed Seed() {
        sim::TSimSeed seed = DemoSeed();
        seed.users[1].verification.sso = "none";
        seed.users[0].contacts[0].permission = "ivr=4;";
        sim::TSimContact lee;
        lee.userId = "100003";
        lee.uri = "sip:900003@example.com;p=100003";
        lee.presence = 400;
        seed.users[1].contacts.push_back(lee);
        sim::TSimUser c;
        c.userId = "100003";
        c.sid = "900003";
        c.mobile = "13800000003";
        c.password = "demo-pass-3";
        c.profile["nickname"] = "Lee";
        seed.users.push_back(c);
        return seed;
    }
};

TEST_F(VoiceChatE2e, BInvitesAAndCAndAAcceptsInItsWindow) {
    client->SignIn(L"900001", L"demo-pass-1");
    ASSERT_TRUE(client->WaitForEvent(L"OnUserStateChange(1)"));
    ExportAgent b(L"900002", L"demo-pass-2");
    ASSERT_TRUE(b.SignIn());
    const int32_t contacts[] = {b.ContactId(L"100001"), b.ContactId(L"100003")};
    ASSERT_NE(contacts[0], 0);
    ASSERT_NE(contacts[1], 0);
    ASSERT_GT(ZqOpenIvrConversation(b.agent, 2, contacts), 0);

    ivr::CIvrHandler& handler = ivr::CIvrHandler::Instance();
    ASSERT_TRUE(WaitFor([&] { return handler.WindowCount() == 1; }));
    ivr::CIvrFrmImpl* window = handler.FindWindow(handler.Conversations().front());
    ASSERT_TRUE(window);
    // B invites; the panel lists C (B's name comes with A's contact list).
    ASSERT_TRUE(WaitFor([&] { return window->rows().size() == 1 && window->rows()[0].name == L"Lee"; }));
    const std::wstring invitation = window->control(ivr_page::kInvitation)->get_text();
    EXPECT_NE(invitation.find(L"小红"), std::wstring::npos) << Util::WideToUtf8(invitation);
    RECT shown{};
    GetWindowRect(window->window()->get_hwnd(), &shown);
    EXPECT_EQ(shown.bottom - shown.top, ivr_page::kPanelHeight);

    ns_quillo_ui::icontrol* accept = window->control(ivr_page::kAccept);
    accept->get_event_source()->fire(ns_quillo_ui::kEventCommand, accept->get_id(), 0);
    auto acceptedAtService = [&] {
        for (const sim::TSimIvrRecord& record : service.IvrRecords())
            if (record.kind == "200" && record.from == "100001" && record.to == "100002") return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(acceptedAtService));
    ASSERT_TRUE(WaitFor([&] { return handler.WindowCount() == 0; }));
}

}  // namespace
}  // namespace quillo::test
