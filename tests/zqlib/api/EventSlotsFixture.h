// A harness agent whose conversation, weather, IVR and system-message slots record what they receive: the fixture
// of the event slot tests. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/zqlib.h"

namespace quillo::test {

// Registers recording handlers on a fresh harness agent, so that a test can raise a manager's
// signal and then inspect what came out of the slot. The handlers turn their arguments into TSeen
// records in g_seen, with the slot number first and a, b and c filled as suits the slot; weather
// items and system messages also go to globals of their own. SetUp clears the records, creates the
// agent, registers the table and adds the contact bob, in that order.
struct TSeen {
    int slot;
    int32_t a = 0, b = 0, c = 0;
    std::wstring text;
    _ZqDateTime time{};
};
inline std::vector<TSeen> g_seen;
inline std::vector<_ZqWeatherReportItem> g_weather;
// Runs parallel to g_weather: entry i holds the texts of item i, copied during the callback so
// that later checks do not depend on the item's own text fields.
inline std::vector<std::wstring> g_weatherTexts;
// SetUp does not reset this or g_noticeLink, so read them only after the same test has recorded
// slot 22.
inline _ZqSystemMessageArgs g_notice{};
inline std::wstring g_noticeLink;

inline void OnMessage(int32_t, _ZqMessageReceivedArgs a) {
    g_seen.push_back({8, a.dialog, a.senderContactId, a.messageType, a.text, a.time});
}
// The reason comes first, so a failure reads "refused|lost". Starting with a std::wstring makes
// the + signs join text.
inline void OnFailed(int32_t, _ZqMessageSendFailedArgs a) {
    g_seen.push_back({9, a.dialog, a.senderContactId, 0, std::wstring(a.reason) + L"|" + a.text, a.time});
}
inline void OnEntered(int32_t, _ZqParticipantChangedArgs a) { g_seen.push_back({10, a.dialog, a.contactId}); }
inline void OnLeft(int32_t, _ZqParticipantChangedArgs a) { g_seen.push_back({11, a.dialog, a.contactId}); }
inline void OnReply(int32_t, _ZqDialogMessageNoticeArgs a) { g_seen.push_back({14, a.dialog, 0, 0, a.text, a.time}); }
// Adds one g_seen record for the call, with the item count in a, and one row per item to the two
// weather vectors.
inline void OnWeather(int32_t, const wchar_t* region, int32_t count, const _ZqWeatherReportItem* items) {
    g_seen.push_back({15, count, 0, 0, region});
    for (int32_t i = 0; i < count; ++i) {
        g_weather.push_back(items[i]);
        g_weatherTexts.push_back(std::wstring(items[i].code) + L"|" + items[i].description + L"|" +
                                 items[i].temperature + L"|" + items[i].windDirection);
    }
}
inline void OnNudge(int32_t, int32_t dialog, int32_t contact) { g_seen.push_back({16, dialog, contact}); }
inline void OnStranger(int32_t, int32_t dialog) { g_seen.push_back({17, dialog}); }
inline void OnIvrDialog(int32_t, _ZqIvrDialogArgs a) { g_seen.push_back({18, a.dialog, a.contactId, a.state}); }
// Keeps the second contact id, or 0 when fewer than two were passed, so the array is not read past
// its count.
inline void OnIvrParticipants(int32_t, _ZqIvrParticipantsArgs a) {
    g_seen.push_back({19, a.conversation, a.count, a.count > 1 ? a.contactIds[1] : 0});
}
inline void OnNotice(int32_t, _ZqSystemMessageArgs a) {
    g_seen.push_back({22, a.type, a.mini, a.autoShow, std::wstring(a.id) + L"|" + a.content});
    g_notice = a;
    g_noticeLink = a.link;
}
inline void OnOutside(int32_t, _ZqDialoglessMessageArgs a) {
    g_seen.push_back({25, 0, 0, 0, std::wstring(a.sender) + L"|" + a.text, a.time});
}

class ZqEventSlots : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen.clear();
        g_weather.clear();
        g_weatherTexts.clear();
        agent = std::make_unique<AgentHarness>(zqbiz::GetGlobalContext(), QlpTestPeer::Script{}, false);
        // Slots not set below stay null, so adding bob to the contacts leaves nothing in g_seen.
        _ZqSessionEventHandlers table{};
        table.OnMessageReceived = OnMessage;
        table.OnMessageSendFailed = OnFailed;
        table.OnParticipantEntered = OnEntered;
        table.OnParticipantLeft = OnLeft;
        table.OnDialogMessageNotice = OnReply;
        table.OnWeatherReport = OnWeather;
        table.OnDialogContactNotice = OnNudge;
        table.OnDialogNotice = OnStranger;
        table.OnIvrDialogChanged = OnIvrDialog;
        table.OnIvrParticipants = OnIvrParticipants;
        table.OnSystemMessage = OnNotice;
        table.OnDialoglessMessage = OnOutside;
        // A failure here ends SetUp, and GoogleTest then skips the test body, which would
        // otherwise use a null bob.
        ASSERT_EQ(ZqRegisterEventHandlers(agent->id, table), 0);
        bob = std::make_shared<zqbiz::CContact>();
        bob->SetUri(std::wstring(L"sip:900002@qlp.example.cn;p=100002"));
        bob->m_kind = zqbiz::CContact::KindBuddy;
        agent->Manager().GetContactManager().GetCollection().AddContact(bob);
    }

    // Declared before agent, so it is built first and, as members are destroyed in reverse order,
    // outlives the agent.
    ManualQlpClock clock;
    std::unique_ptr<AgentHarness> agent;
    zqbiz::CContactPtr bob;
};

}  // namespace quillo::test
