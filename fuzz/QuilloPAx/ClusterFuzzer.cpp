// Drives the group controller over the fake core with arbitrary group and member records (any texts, identities,
// counts and zero records) and events: no crash or leak, every record freed once, and afterwards the groups are
// in the group order, each group's members in the member order and of that group, and the online counts right.
// Group handles and numbers are unique, as the core's are; everything else is arbitrary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/fakezq/FakeZqCore.h"
#include "fuzz/QuilloPAx/FuzzInput.h"

namespace {

using quillo::test::FakeZqCore;

class Input : public quillo::fuzz::FuzzInput {
public:
    using FuzzInput::FuzzInput;
    int32_t Small() { return Byte() % 8; }
    std::wstring Text() { return MixedText(6); }
};

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckOrders(const CClusterController& controller) {
    const auto& groups = controller.GetGroupList();
    for (size_t i = 1; i < groups.size(); ++i) Check(!CClusterController::CompareGroups(groups[i], groups[i - 1]));
    for (const auto& item : groups) {
        const auto& group = static_cast<const TClusterList&>(*item);
        const auto& members = group.GetMemberList();
        int online = 0;
        for (size_t i = 0; i < members.size(); ++i) {
            const auto& member = static_cast<const TClusterInfo&>(*members[i]);
            Check(controller.FindGroupById(member.GetGroupId()).get() == &group);
            Check(controller.FindContact(member.GetId()) == members[i]);
            online += member.IsOnline();
            if (i > 0) Check(!CClusterController::CompareMembers(members[i], members[i - 1]));
        }
        Check(online == group.GetOnlineCount());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = (PinyinTable::Init(), true);
    (void)once;
    Input in(data, size);
    {
        FakeZqCore core;
        quillo::test::FakeCoreLink link;
        core.agents.insert(1);
        link.agent = 1;
        ContactHost::GroupsReloadFlag() = true;
        CClusterController controller;
        core.pgroups.emplace();
        // Handles and numbers are unique, as the core's are.
        for (int n = in.Byte() % 6; n > 0; --n) {
            FakeZqCore::PGroupRecord g;
            g.groupHandle = n;
            g.number = 100 + n;
            g.name = in.Text();
            g.bulletin = in.Text();
            g.identity = in.Small();
            core.pgroups->push_back(g);
        }
        for (int n = in.Byte() % 12; n > 0; --n) {
            FakeZqCore::PGroupMemberRecord m;
            m.groupHandle = in.Small();
            m.memberHandle = in.Byte() % 16;
            m.nickname = in.Text();
            m.displayName = in.Text();
            m.ovtNickname = in.Text();
            m.identity = in.Small();
            m.stateFlag = in.Byte() % 3;
            core.pgroupMembers[in.Small()].push_back(m);
        }
        while (in.More()) {
            const int32_t a = in.Small();
            const int32_t b = in.Byte() % 16;
            const int32_t c = in.Small();
            switch (in.Byte() % 7) {
            case 0: controller.GroupLoadStatusChanged({a, c}); break;
            case 1: controller.OnGroupModified({a, c}); break;
            case 2: controller.OnMemberInfoChanged({a, b, c}); break;
            case 3: controller.OnGroupInfoChanged({a, c == 0 ? 32 : c}); break;
            case 4: {
                const _ZqPGroupMemberChangedItem items[] = {{b, c % 2}, {a, 1}};
                controller.OnMemberChanged({items, 2});
                break;
            }
            case 5: controller.Clear(); break;
            default:
                // The core's data changes between events.
                if (!core.pgroups->empty()) (*core.pgroups)[a % core.pgroups->size()].identity = in.Small();
                if (auto* member = core.FindPGroupMember(b)) member->stateFlag = in.Byte() % 2;
                break;
            }
            CheckOrders(controller);
        }
        Check(core.liveRecords == 0 && core.badFrees == 0);
    }
    return 0;
}
