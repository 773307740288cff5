// Personal-group operations: searches, creating, applying to, withdrawing from, leaving, deleting and upgrading
// groups, answering invitations, changing a group's settings, the user's own settings and its portrait, and
// opening groups. Completions go through the host queue, so a manager that fails at once still reaches the host
// only after the export has returned, once, and never after the agent's deletion.
#include "zqlib/ZqPGroup.h"

#include <optional>
#include <string>
#include <vector>

#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/PGroupFields.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/sys/util/EventQueue.h"

using zqapi::BindQueuedCompletion;
using zqapi::CallExport;
using zqapi::FindAgent;
using zqapi::GroupOf;
using zqapi::PGroups;
using zqapi::Text;
using zqbiz::CPersonalGroupPtr;

namespace {

// Null and an empty string count alike. The null test comes first, so text[0] is read only through
// a real pointer.
bool Empty(const wchar_t* text) { return text == nullptr || text[0] == L'\0'; }

// A host text that is null stays absent.
std::optional<std::wstring> Optional(const wchar_t* text) {
    // An empty string still gives a present value, so L"" and null stay distinguishable in the
    // create arguments; null is tested first because a std::wstring cannot be built from it.
    return text ? std::optional<std::wstring>(text) : std::nullopt;
}

// Runs the host's search completion from the host queue while the agent lives; the records live during the call.
template <typename Deliver>
void PostSearchResult(int32_t agent, Deliver deliver) {
    // Agent and deliver are copied into the event, since the frame that posted it may be gone when
    // it runs. The agent is tested inside the event and not at posting time, so an agent deleted
    // in between gets no call.
    zqsys::GetEventQueue().Post([agent, deliver] {
        if (!zqapi::AgentAlive(agent)) return;
        zqapi::CCallbackScope scope;
        deliver();
    });
}

// The group-handle exports that answer an unknown agent, handle 0 and a missing group alike with -5.
template <typename F>
int32_t WithGroup(const wchar_t* name, const _ZqAsyncArgs& args, int32_t group, F&& body) {
    // The body runs before this function returns, so callers may capture their parameters by
    // reference. It receives a manager and a group that have both been found and needs no null
    // checks of its own.
    return CallExport<int32_t>(name, ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        // The conditional keeps a null manager from being dereferenced; an unknown agent then
        // falls into the same null test as a missing group.
        const CPersonalGroupPtr found = manager ? GroupOf(*manager, group) : nullptr;
        if (!found) return ZQ_E_MISSING;
        return body(*manager, found);
    });
}

}  // namespace

extern "C" {

ZQ_API int32_t ZQ_CALL ZqSearchPGroupById(_ZqAsyncArgs args, int32_t number, ZqSearchPGroupByIdCompletion completion) {
    return CallExport<int32_t>(L"ZqSearchPGroupById", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // The number is tested before the agent, so number 0 with an unknown agent answers
        // ZQ_E_MISSING and not ZQ_E_NO_AGENT.
        if (number == 0) return ZQ_E_MISSING;
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        PGroups(*manager).GetImpl()->SearchGroupById(
            number, [completion, args](const zqbiz::CAsyncResult& result, const zqbiz::PGroupSearchResult& found) {
                // A host that passes no completion still has its search started and gets ZQ_OK;
                // only the delivery is dropped.
                if (completion == nullptr) return;
                const int32_t code = result.code;
                // Exactly one group answers the number; anything else is "not found".
                const CPersonalGroupPtr group =
                    code == 0 && found.groups.size() == 1 ? found.groups.front() : nullptr;
                // The event takes copies of the code and the group pointer, not the result
                // references, which need not outlive this callback. The shared pointer keeps the
                // group alive until the host has been called.
                PostSearchResult(args.agent, [completion, args, code, group] {
                    _ZqAsyncArgs out = args;
                    out.result = code;
                    // The code is passed on unchanged here, so an answer of code 0 with two groups
                    // reaches the host as result 0 with a null record. The null record is what
                    // says "not found".
                    if (!group) {
                        completion(out, nullptr);
                        return;
                    }
                    _ZqPGroupInfo info{};
                    std::vector<std::wstring> texts;
                    // The record keeps pointers into these strings. A reallocation would move them
                    // and could leave earlier pointers dangling, so the reserved size must cover
                    // every text that FillGroupInfo asks to store.
                    texts.reserve(8);
                    zqapi::FillGroupInfo(info, *group, [&](const std::wstring& t) {
                        texts.push_back(t);
                        return texts.back().c_str();
                    });
                    // The record and its texts are locals of this event, so the host has to copy
                    // what it wants to keep before its completion returns.
                    completion(out, &info);
                });
            });
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqSearchPGroup(_ZqAsyncArgs args, const wchar_t* category, int32_t /*reserved*/,
                                      const wchar_t* keywords, int32_t pageNo, ZqSearchPGroupCompletion completion) {
    return CallExport<int32_t>(L"ZqSearchPGroup", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // The agent is the only thing checked here; category, keywords and page number go to the
        // search without a test.
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        PGroups(*manager).GetImpl()->SearchGroup(
            Text(category), L"", Text(keywords), static_cast<uint32_t>(pageNo),
            [completion, args](const zqbiz::CAsyncResult& result, const zqbiz::PGroupSearchResult& found) {
                if (completion == nullptr) return;
                const int32_t code = result.code;
                // Capturing found by value copies the list of group pointers, which keeps the
                // groups, and so the texts the entries point at, alive until the event has run.
                PostSearchResult(args.agent, [completion, args, code, found] {
                    _ZqAsyncArgs out = args;
                    out.result = code;
                    // Zero-initialised, so a failed search or an answer without groups reaches the
                    // host as a page with null items and all counts 0.
                    _ZqPGroupSearchResult page{};
                    std::vector<_ZqPGroupInfo> items;
                    if (code == 0 && !found.groups.empty()) {
                        // The array gets its final size before it is filled, so the address stored
                        // in page.items stays valid through the call.
                        items.resize(found.groups.size());
                        for (size_t i = 0; i < found.groups.size(); ++i) {
                            // The groups of the answer outlive the call: the entries point at their texts.
                            zqapi::FillGroupInfo(items[i], *found.groups[i],
                                                 [](const std::wstring& t) { return t.c_str(); });
                        }
                        page.items = items.data();
                        page.count = static_cast<int32_t>(items.size());
                        page.pageSize = found.pageSize;
                        // This total comes from the answer, while count is the number of entries
                        // in this page, so the two can differ.
                        page.totalGroupCount = found.groupCount;
                    }
                    completion(out, page);
                });
            });
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqCreatePGroup(_ZqAsyncArgs args, _ZqCreatePGroupInput input, ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqCreatePGroup", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // A group needs a name and at least one of category and tags: a name with tags and a null
        // category passes, a name alone does not. This is tested before the agent is looked up.
        if (Empty(input.name) || (Empty(input.category) && Empty(input.tags))) return ZQ_E_MISSING;
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        zqbiz::PGroupCreateArgs create;
        create.name = input.name;
        create.category = Optional(input.category);
        create.tags = Optional(input.tags);
        create.introduce = Optional(input.introduce);
        create.bulletin = Optional(input.bulletin);
        create.joinApprovalType = input.joinApprovedType;
        create.searchable = input.enableSearched != 0;
        // Both a positive length and a data pointer are needed; otherwise the portrait stays empty
        // and the group is created without one. The explicit length keeps zero bytes inside the
        // image.
        if (input.portraitLength > 0 && input.portraitData != nullptr) {
            create.portrait.assign(reinterpret_cast<const char*>(input.portraitData),
                                   static_cast<size_t>(input.portraitLength));
        }
        const zqbiz::AsyncCompletion done = BindQueuedCompletion(completion, args);
        // The manager also reports the new group, but the host's completion has no place for it,
        // so the adapter passes on the result alone.
        PGroups(*manager).CreateGroup(create,
                                      [done](const zqbiz::CAsyncResult& result, const CPersonalGroupPtr&) { done(result); });
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqApplyJoinPGroup(_ZqAsyncArgs args, const wchar_t* groupUri, const wchar_t* nickname,
                                         const wchar_t* description, ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqApplyJoinPGroup", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        // The agent is looked up before the address is tested, so an unknown agent with an empty
        // address answers ZQ_E_NO_AGENT; ZqCancleApplyJoinPGroup tests in the opposite order.
        if (Empty(groupUri)) return ZQ_E_MISSING;
        PGroups(*manager).ApplyJoinGroup(BindQueuedCompletion(completion, args), groupUri, Text(nickname),
                                         Text(description));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqCancleApplyJoinPGroup(_ZqAsyncArgs args, const wchar_t* groupUri,
                                               ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqCancleApplyJoinPGroup", ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (Empty(groupUri)) return ZQ_E_MISSING;
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        CPersonalGroupPtr group = PGroups(*manager).FindGroupByUri(groupUri);
        // An application may concern a group the manager does not list. A temporary group holding
        // just the address stands in for it, so the withdrawal can still be sent; it is not added
        // to the manager's list here.
        if (!group) group = std::make_shared<zqbiz::CPersonalGroup>(groupUri, L"");
        PGroups(*manager).CancelApplyJoinGroup(BindQueuedCompletion(completion, args), group);
        return ZQ_OK;
    });
}

// The return value covers just the agent and the handle. ZQ_OK means the request was handed to the
// manager; its outcome arrives through the completion.
ZQ_API int32_t ZQ_CALL ZqQuitPGroup(_ZqAsyncArgs args, int32_t group, ZqAsyncCompletion completion) {
    return WithGroup(L"ZqQuitPGroup", args, group, [&](zqbiz::CAccountManager& manager, const CPersonalGroupPtr& g) {
        PGroups(manager).QuitGroup(BindQueuedCompletion(completion, args), g);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqDeletePGroup(_ZqAsyncArgs args, int32_t group, ZqAsyncCompletion completion) {
    return WithGroup(L"ZqDeletePGroup", args, group, [&](zqbiz::CAccountManager& manager, const CPersonalGroupPtr& g) {
        PGroups(manager).DeleteGroup(BindQueuedCompletion(completion, args), g);
        return ZQ_OK;
    });
}

// ZQ_OK does not mean the group was upgraded; a host has to read the result in its completion.
ZQ_API int32_t ZQ_CALL ZqUpgradePGroup(_ZqAsyncArgs args, int32_t group, ZqAsyncCompletion completion) {
    return WithGroup(L"ZqUpgradePGroup", args, group, [&](zqbiz::CAccountManager& manager, const CPersonalGroupPtr& g) {
        // The service offers no upgrade: the manager fails it at once, and the host hears it once, after the return.
        PGroups(manager).UpgradeGroup(g, BindQueuedCompletion(completion, args));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqHandlePGroupInvite(_ZqAsyncArgs args, int32_t group, int32_t inviter,
                                            ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqHandlePGroupInvite", ZQ_E_ARGUMENT, [&]() -> int32_t {
        // Both handles must be nonzero, but the inviter is not used after this test: the manager
        // is given the group's address alone.
        if (inviter == 0 || group == 0) return ZQ_E_MISSING;
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        // The lookup is written out instead of using WithGroup because this export answers an
        // unknown agent with ZQ_E_NO_AGENT and a missing group with ZQ_E_MISSING.
        const CPersonalGroupPtr found = GroupOf(*manager, group);
        if (!found) return ZQ_E_MISSING;
        PGroups(*manager).HandleGroupInvite(found->Uri().GetText(), BindQueuedCompletion(completion, args));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqUpdatePGroupInfo(_ZqAsyncArgs args, int32_t group, const wchar_t* name,
                                          const wchar_t* category, const wchar_t* tags, const wchar_t* introduce,
                                          const wchar_t* bulletin, uint32_t options, ZqAsyncCompletion completion) {
    return WithGroup(L"ZqUpdatePGroupInfo", args, group, [&](zqbiz::CAccountManager& manager, const CPersonalGroupPtr& g) {
        // The edits go into a copy, so the group object shared with the manager is not changed by
        // this export, whatever becomes of the request.
        zqbiz::CPersonalGroup copy = *g;
        // For name, category and tags, null and empty both leave the value alone, so these three
        // cannot be cleared through this export.
        if (!Empty(name)) copy.SetName(name);
        if (!Empty(category)) copy.category = category;
        if (!Empty(tags)) copy.tags = tags;
        // A null text clears; an empty one leaves the value as it is.
        if (introduce == nullptr) copy.introduce.clear();
        else if (introduce[0] != L'\0') copy.introduce = introduce;
        if (bulletin == nullptr) copy.bulletin.clear();
        else if (bulletin[0] != L'\0') copy.bulletin = bulletin;
        // The options pack one setting per byte, lowest first, and the top byte is ignored.
        // 0x00010102 gives joinApprovalType 2, membersMayInvite 1 and searchable true. No value
        // means "unchanged": all three are overwritten on each call, so a host must pass the
        // current settings along with a changed text.
        copy.joinApprovalType = static_cast<uint8_t>(options & 0xFF);
        copy.membersMayInvite = static_cast<uint8_t>((options >> 8) & 0xFF);
        copy.searchable = ((options >> 16) & 0xFF) != 0;
        PGroups(manager).GetImpl()->UpdateGroupInfo(BindQueuedCompletion(completion, args), copy);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqUpdatePGroupPersonalInfo(_ZqAsyncArgs args, int32_t group, int32_t /*reserved*/,
                                                  const wchar_t* nickname, int32_t smsPolicy, int8_t msgPolicy,
                                                  ZqAsyncCompletion completion) {
    return WithGroup(L"ZqUpdatePGroupPersonalInfo", args, group,
                     [&](zqbiz::CAccountManager& manager, const CPersonalGroupPtr& g) {
                         // As in ZqUpdatePGroupInfo, the changes are made on a copy and the shared
                         // group stays as it is.
                         zqbiz::CPersonalGroup copy = *g;
                         copy.groupNickname = Text(nickname);
                         // The copy holds just whether the policy is 2. A policy of 1 becomes
                         // false here, which is why the original number is passed to
                         // UpdatePersonalInfo as well.
                         copy.smsReceivePolicy = smsPolicy == 2;
                         // The signed byte keeps its bit pattern: -1 is stored as 255.
                         copy.messageReceivePolicy = static_cast<uint8_t>(msgPolicy);
                         // The host's SMS policy goes out as the host gave it.
                         PGroups(manager).GetImpl()->UpdatePersonalInfo(copy, smsPolicy,
                                                                        BindQueuedCompletion(completion, args));
                         return ZQ_OK;
                     });
}

ZQ_API int32_t ZQ_CALL ZqUpdatePGPortrait(_ZqAsyncArgs args, int32_t group, int32_t length, const uint8_t* data,
                                          ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqUpdateGroupPortrait", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        const CPersonalGroupPtr found = GroupOf(*manager, group);
        // The length must be tested before the cast below, since a negative one would turn into a
        // huge size_t.
        if (!found || length <= 0 || data == nullptr) return ZQ_E_MISSING;
        // The bytes are taken by length, not up to a terminator, because image data may contain
        // zeros.
        const std::string image(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        // Without an upload address nothing goes out and no completion would come.
        if (!manager->GetPortraitManager().UpdatePortrait(found, image, BindQueuedCompletion(completion, args))) {
            return ZQ_E_ARGUMENT;
        }
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqOpenPGroup(int32_t agent, const int32_t* groups, uint32_t count) {
    return CallExport<int32_t>(L"ZqOpenPGroup", ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (groups == nullptr || count == 0) return ZQ_E_MISSING;
        zqbiz::CAccountManager* manager = FindAgent(agent);
        // Unlike the other exports here, an unknown agent is no error: there is nothing to open,
        // and the host gets ZQ_OK.
        if (manager == nullptr) return ZQ_OK;
        zqbiz::PersonalGroups found;
        // Order and duplicates are kept: a handle given twice puts its group into the list twice.
        for (uint32_t i = 0; i < count; ++i) {
            // A handle that names no group is skipped.
            if (CPersonalGroupPtr g = GroupOf(*manager, groups[i])) found.push_back(std::move(g));
        }
        // When no handle names a group, nothing is opened and the answer is still ZQ_OK, so the
        // return value does not tell how many were opened.
        if (!found.empty()) PGroups(*manager).OpenGroup(found);
        return ZQ_OK;
    });
}

}  // extern "C"
