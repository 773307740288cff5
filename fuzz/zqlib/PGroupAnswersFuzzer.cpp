// Feeds arbitrary bodies to every answer handler of the personal-group manager and to its notice dispatcher, over
// a model of three groups with members. The first byte picks the command and its group (its answer carries the
// rest of the input as body, with status 200 and an Expires header) or a BN notice on one of the group channels. Nothing may crash,
// hang, throw out or grow without bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/zqlib/BizFuzz.h"
#include "fuzz/zqlib/FuzzAgent.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/util/EventQueue.h"

namespace {

using namespace zqprotocol::qlp;
using zqbiz::CPGroupManagerImpl;

struct Agent : quillo::fuzz::FuzzAgent {
    Agent() {
        SignIn();
    }
    CPGroupManagerImpl& Impl() { return *Manager().GetPGroupManager().GetImpl(); }
    // Keeps three groups with a member or two (a new group list replaces them).
    void TopUp() {
        CPGroupManagerImpl& impl = Impl();
        static const wchar_t* const uris[] = {L"sip:PG1@x.test", L"sip:PG2@x.test", L"sip:PG3@x.test"};
        while (impl.groups.size() < 3) {
            auto group = std::make_shared<zqbiz::CPersonalGroup>(uris[impl.groups.size()], L"g");
            impl.AddGroup(group);
            impl.FindOrCreateMember(group->localId, L"sip:916098834@x.test");
            if (impl.groups.size() == 2) impl.FindOrCreateMember(group->localId, L"sip:100@x.test;p=100");
        }
        for (const auto& group : impl.groups) {
            if (group->members.size() > 200) group->members.resize(200);
        }
    }
};

Agent& TheAgent() {
    static Agent agent;
    return agent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Agent& agent = TheAgent();
    agent.TopUp();
    CPGroupManagerImpl& impl = agent.Impl();
    const std::wstring body = quillo::fuzz::Text(data + 1, size - 1);
    auto answer = std::make_shared<CQlpResponse>(200, L"OK");
    answer->body = body;
    answer->AddHeader(new CQlpExpiresHeader(data[0] % 7 * 600));
    agent.connection->answer = answer;
    const zqbiz::PersonalGroups groups = impl.groups;
    const zqbiz::AsyncCompletion& none = zqbiz::PGroupNoopCompletion();
    quillo::fuzz::Guarded([&] {
        const zqbiz::CPersonalGroupPtr& group = groups[data[0] / 32 % groups.size()];
        const zqbiz::CPGroupMemberPtr member = group->members.empty() ? nullptr : group->members.back();
        const int32_t contactIds[] = {1, 4097, 4098};
        switch (data[0] % 32) {
            case 0: impl.GetGroupList(); break;
            case 1: impl.GetGroupInfo(groups, none); break;
            case 2: impl.GetPersonalInfo(groups, none); break;
            case 3: impl.SubscribePresence(groups, true); break;
            case 4: impl.UnsubscribePresence(groups); break;
            case 5: impl.SetPresence(groups, L"400", none); break;
            case 6: impl.UpdatePersonalInfo(*groups[0], 2, none); break;
            case 7: impl.GetGroupTopic(L"", none); break;
            case 8: impl.GetRecommendGroup(); break;
            case 9: impl.GetGroupMembers(none, group); break;
            case 10: impl.SearchGroupById(5, [](const zqbiz::CAsyncResult&, const zqbiz::PGroupSearchResult&) {}); break;
            case 11: impl.HandleInviteJoinGroup(group->Uri().GetText(), true, none); break;
            case 12: impl.ApplyGroup(none, group->Uri().GetText(), L"g", L"d"); break;
            case 13: impl.CancelApplication(none, group); break;
            case 14: impl.QuitGroup(none, group); break;
            case 15: {
                zqbiz::PGroupCreateArgs args;
                args.name = L"n";
                args.portrait.assign(1, 'P');
                impl.CreateGroup(args, [](const zqbiz::CAsyncResult&, const zqbiz::CPersonalGroupPtr&) {});
                break;
            }
            case 16: impl.InviteFriends(L"", none, {}, group); break;
            case 17: impl.UpdateGroupInfo(none, *group); break;
            case 18: impl.SetMemberPermission(L"2", none, member); break;
            case 19: impl.HandleApplication(group->Uri().GetText(), L"sip:100@x.test;p=100", L"1", none); break;
            case 20: impl.DeleteGroupMember(none, member); break;
            case 21: impl.DeleteGroup(none, group); break;
            case 22:
                impl.ApproveInviteJoin(none, group->localId, member ? member->localId : 0, contactIds, 3, 1, L"");
                break;
            default: {
                auto request = std::make_shared<CQlpRequest>(L"BN", L"sip:916098834@x.test");
                request->AddHeader(new CQlpEventHeader(data[0] % 2 ? L"PGGroup" : L"PGpresence"));
                request->body = body;
                TDownlinkQlpPackage package;
                package.request = request;
                impl.OnGroupEvent(package);
            }
        }
    });
    zqsys::GetEventQueue().Drain();
    // The keep-alive and the one-minute presence timer run on the agent's clock.
    quillo::fuzz::g_clockMs += 100'000'000;
    agent.Manager().GetTimers().Tick();
    zqsys::GetEventQueue().Drain();
    return 0;
}
