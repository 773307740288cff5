// The fake core's voice-chat exports: the participants of a voice chat, the owner of a dialog, accepting and
// closing.
#include "tests/support/fakezq/FakeZqCore.h"
#include "tests/support/fakezq/FakeZqExports.h"

using quillo::test::FakeZqCore;
using quillo::test::fakezq::Called;
using quillo::test::fakezq::HandOut;
using quillo::test::fakezq::Known;
using quillo::test::fakezq::Num;
using quillo::test::fakezq::TakeBack;

namespace quillo::test {

// Takes one conversation id for the whole call and a fresh dialog id per contact, so a contact
// listed twice gets two dialogs. With nextIvrDialog at 20, contacts {7, 9} become the pairs {20,
// 7} and {21, 9}. An empty list still uses up an id, but no entry is stored, since operator[]
// creates it inside the loop.
int32_t FakeZqCore::OpenIvrIncoming(const std::vector<int32_t>& contacts) {
    const int32_t id = nextIvrConversation++;
    for (int32_t contact : contacts) ivrConversations[id].push_back({nextIvrDialog++, contact});
    return id;
}

}  // namespace quillo::test

extern "C" {

// The contact array is left out of the call text, so a test sees the agent and the count. No
// conversation is created here; OpenIvrIncoming is what fills ivrConversations.
int32_t ZqOpenIvrConversation(int32_t agent, uint32_t count, const int32_t*) {
    FakeZqCore* core = Called(L"ZqOpenIvrConversation(" + Num(agent) + L", " + Num(count) + L")");
    return Known(core, agent) ? core->Result("ZqOpenIvrConversation") : -2;
}

int32_t ZqCloseIvrConversation(int32_t agent, int32_t conversation) {
    FakeZqCore* core = Called(L"ZqCloseIvrConversation(" + Num(agent) + L", " + Num(conversation) + L")");
    return Known(core, agent) ? core->Result("ZqCloseIvrConversation") : -2;
}

int32_t ZqStartIvr(int32_t agent, int32_t conversation) {
    FakeZqCore* core = Called(L"ZqStartIvr(" + Num(agent) + L", " + Num(conversation) + L")");
    return Known(core, agent) ? core->Result("ZqStartIvr") : -2;
}

int32_t ZqAcceptIvrInvite(int32_t agent, int32_t conversation) {
    FakeZqCore* core = Called(L"ZqAcceptIvrInvite(" + Num(agent) + L", " + Num(conversation) + L")");
    return Known(core, agent) ? core->Result("ZqAcceptIvrInvite") : -2;
}

int32_t ZqCancelIvr(int32_t agent, int32_t dialog) {
    FakeZqCore* core = Called(L"ZqCancelIvr(" + Num(agent) + L", " + Num(dialog) + L")");
    return Known(core, agent) ? core->Result("ZqCancelIvr") : -2;
}

// Walks the dialogs of each conversation, as a dialog does not know its owner. The answer 0 covers
// both an unknown agent and a dialog that no conversation holds.
int32_t ZqOwnerIvrConversation(int32_t agent, int32_t dialog) {
    FakeZqCore* core = Called(L"ZqOwnerIvrConversation(" + Num(agent) + L", " + Num(dialog) + L")");
    if (!Known(core, agent)) return 0;
    for (const auto& [id, legs] : core->ivrConversations)
        for (const auto& leg : legs)
            if (leg.first == dialog) return id;
    return 0;
}

// Null means an unknown agent. An unknown or empty conversation still gets a record, with its
// fields left as initialised, and the caller has to free that one too.
zq_ivr_conversation_info_st* ZqQueryIvrConversationInfo(int32_t agent, int32_t conversation) {
    FakeZqCore* core = Called(L"ZqQueryIvrConversationInfo(" + Num(agent) + L", " + Num(conversation) + L")");
    if (!Known(core, agent)) return nullptr;
    auto* info = new zq_ivr_conversation_info_st{};
    // Uses find because operator[] would add an empty conversation merely by asking for it.
    auto found = core->ivrConversations.find(conversation);
    if (found != core->ivrConversations.end() && !found->second.empty()) {
        info->count = static_cast<int32_t>(found->second.size());
        info->dialogs = new zq_ivr_dialog_info_st[found->second.size()];
        for (size_t i = 0; i < found->second.size(); ++i)
            info->dialogs[i] = zq_ivr_dialog_info_st{found->second[i].first, found->second[i].second, 1};
    }
    return HandOut(core, info);
}

// A record that TakeBack refuses is left untouched. The dialog array goes first because its
// pointer is read from the record.
void ZqFreeIvrConversationInfo(zq_ivr_conversation_info_st* info) {
    FakeZqCore* core = Called(L"ZqFreeIvrConversationInfo");
    if (!TakeBack(core, info)) return;
    delete[] info->dialogs;
    delete info;
}

}  // extern "C"
