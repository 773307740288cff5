// Personal-group queries: the group list and one group, recommended groups, topics, categories, the user's own
// settings in a group, portraits and the group's web site address, with their free exports.
#include "zqlib/ZqPGroup.h"

#include <memory>
#include <string>
#include <vector>

#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/PGroupFields.h"
#include "zqlib/api/TempBuffers.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/biz/user/UserManager.h"

using zqapi::CallExport;
using zqapi::CallExportVoid;
using zqapi::FindAgent;
using zqapi::GroupOf;
using zqapi::PGroups;
using zqbiz::CPersonalGroupPtr;
using zqbiz::CPGroupTopic;
using zqbiz::CPGroupTopicPtr;

namespace {

// Shared by the user's own groups and the recommended ones. An empty source gives null and not a
// record with no items. The array has a slot for every pointer, but null pointers are skipped and
// the rest moved up: three entries with a null in the middle give three slots and a count of 2.
// Only the first count items are filled.
_ZqPGroupList* GroupList(const zqbiz::PersonalGroups& groups) {
    if (groups.empty()) return nullptr;
    zqheap::CRecordBuilder<_ZqPGroupList> r(zqheap::RecordPGroupList);
    _ZqPGroupDetail* items = r.Array<_ZqPGroupDetail>(groups.size());
    int32_t n = 0;
    for (const CPersonalGroupPtr& group : groups) {
        // The index advances only for a group that is written, which keeps the filled items next
        // to each other.
        if (group) zqapi::FillGroupDetail(r, items[n++], *group);
    }
    r->items = items;
    r->count = n;
    return r.Commit();
}

template <typename B>
void FillTopic(B& builder, _ZqPGroupTopic& out, const CPGroupTopic& topic, const std::wstring& url, uint8_t flag) {
    // The builder is a template parameter because the same code fills a topic inside a list record
    // and a topic that is a record itself; the texts have to come from the builder of the record
    // they belong to. Address and flag are arguments because the callers take them from different
    // places.
    out.title = builder.Text(topic.title);
    out.url = builder.Text(url);
    out.id = builder.Text(topic.id);
    out.topicType = static_cast<uint8_t>(topic.topicType);
    out.flag = flag;
    out.createDate = zqapi::LocalTime(topic.createDate);
}

// A portrait record of the cache's current image for the participant; null while it is not at hand.
_ZqContactPortrait* PortraitRecord(zqbiz::CAccountManager& manager, const zqbiz::CParticipantPtr& participant) {
    // Success without an entry is treated like failure, so the entry can be used below without
    // another check. The record kind is the same for listed and searched groups, which is why both
    // portrait free exports name RecordPGroupPortrait.
    zqbiz::PortraitEntryPtr entry;
    if (!manager.GetPortraitManager().GetPortrait(entry, participant) || !entry) return nullptr;
    zqheap::CRecordBuilder<_ZqContactPortrait> r(zqheap::RecordPGroupPortrait);
    r->crc = entry->crc;
    r->length = static_cast<int32_t>(entry->image.size());
    r->data = r.Bytes(entry->image);
    return r.Commit();
}

}  // namespace

extern "C" {

// Null stands for an unknown agent as well as for a user without groups; the host can't tell which
// of the two it met.
ZQ_API _ZqPGroupList* ZQ_CALL ZqQueryPGroupList(int32_t agent) {
    return CallExport<_ZqPGroupList*>(L"ZqQueryPGroupList", nullptr, [&]() -> _ZqPGroupList* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        return manager ? GroupList(PGroups(*manager).GetImpl()->groups) : nullptr;
    });
}

ZQ_API void ZQ_CALL ZqFreePGroupList(_ZqPGroupList* list) {
    CallExportVoid(L"ZqFreePGroupList",
                   [&] { zqheap::FreeRecord(list, {zqheap::RecordPGroupList}, L"ZqFreePGroupList"); });
}

// Fills a single group with the same FillGroupDetail that the list uses, so a group looks alike in
// both. The builder is passed twice, once as the source of texts and once, dereferenced, as the
// record to fill. An unknown agent and an unknown handle both give null.
ZQ_API _ZqPGroupDetail* ZQ_CALL ZqQueryPGroupInfo(int32_t agent, int32_t group) {
    return CallExport<_ZqPGroupDetail*>(L"ZqQueryPGroupInfo", nullptr, [&]() -> _ZqPGroupDetail* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        const CPersonalGroupPtr found = manager ? GroupOf(*manager, group) : nullptr;
        if (!found) return nullptr;
        zqheap::CRecordBuilder<_ZqPGroupDetail> r(zqheap::RecordPGroupDetail);
        zqapi::FillGroupDetail(r, *r, *found);
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreePGroupInfo(_ZqPGroupDetail* info) {
    CallExportVoid(L"ZqFreePGroupInfo",
                   [&] { zqheap::FreeRecord(info, {zqheap::RecordPGroupDetail}, L"ZqFreePGroupInfo"); });
}

// Differs from ZqQueryPGroupList only in the source, recommendedGroups in place of groups. The
// record has the same kind, so both free exports expect RecordPGroupList.
ZQ_API _ZqPGroupList* ZQ_CALL ZqQueryRecommendPGroup(int32_t agent) {
    return CallExport<_ZqPGroupList*>(L"ZqQueryRecommendPGroup", nullptr, [&]() -> _ZqPGroupList* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        return manager ? GroupList(PGroups(*manager).GetImpl()->recommendedGroups) : nullptr;
    });
}

ZQ_API void ZQ_CALL ZqFreeRecommendPGroup(_ZqPGroupList* list) {
    CallExportVoid(L"ZqFreeRecommendPGroup",
                   [&] { zqheap::FreeRecord(list, {zqheap::RecordPGroupList}, L"ZqFreeRecommendPGroup"); });
}

// Lists the topics held by the group manager itself, not those of one group. Each topic carries
// its own url here, and the flag is 0 throughout. No topics at all give null.
ZQ_API _ZqPGroupTopicList* ZQ_CALL ZqQueryTopics(int32_t agent) {
    return CallExport<_ZqPGroupTopicList*>(L"ZqQueryTopics", nullptr, [&]() -> _ZqPGroupTopicList* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const std::vector<CPGroupTopicPtr>& topics = PGroups(*manager).GetImpl()->topics;
        if (topics.empty()) return nullptr;
        zqheap::CRecordBuilder<_ZqPGroupTopicList> r(zqheap::RecordPGroupTopicList);
        _ZqPGroupTopic* items = r.Array<_ZqPGroupTopic>(topics.size());
        int32_t n = 0;
        for (const CPGroupTopicPtr& topic : topics) {
            if (topic) FillTopic(r, items[n++], *topic, topic->url, 0);
        }
        r->items = items;
        r->count = n;
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeTopics(_ZqPGroupTopicList* list) {
    CallExportVoid(L"ZqFreeTopics",
                   [&] { zqheap::FreeRecord(list, {zqheap::RecordPGroupTopicList}, L"ZqFreeTopics"); });
}

// Joins the two topic tables of one group into a single list, recommended topics first. The flag
// tells them apart: with 2 recommended and 3 other topics, items 0 and 1 have flag 1 and items 2
// to 4 have flag 0. The url field holds the address of the member here, unlike in ZqQueryTopics
// and ZqQueryPGroupTopic.
ZQ_API _ZqPGroupTopicList* ZQ_CALL ZqQueryPGroupTopics(int32_t agent, int32_t group) {
    return CallExport<_ZqPGroupTopicList*>(L"ZqQueryPGroupTopics", nullptr, [&]() -> _ZqPGroupTopicList* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        const CPersonalGroupPtr found = manager ? GroupOf(*manager, group) : nullptr;
        if (!found) return nullptr;
        // The array is sized for both tables together, since the second loop goes on with the
        // index at which the first one stopped.
        const size_t total = found->recommendedTopics.size() + found->otherTopics.size();
        if (total == 0) return nullptr;
        zqheap::CRecordBuilder<_ZqPGroupTopicList> r(zqheap::RecordPGroupTopicList);
        _ZqPGroupTopic* items = r.Array<_ZqPGroupTopic>(total);
        int32_t n = 0;
        // Both tables are keyed by topic id, so each part comes in ascending order of id.
        for (const auto& [id, topic] : found->recommendedTopics) {
            if (topic) FillTopic(r, items[n++], *topic, topic->memberUri.GetText(), 1);
        }
        for (const auto& [id, topic] : found->otherTopics) {
            if (topic) FillTopic(r, items[n++], *topic, topic->memberUri.GetText(), 0);
        }
        r->items = items;
        r->count = n;
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreePGroupTopics(_ZqPGroupTopicList* list) {
    CallExportVoid(L"ZqFreePGroupTopics",
                   [&] { zqheap::FreeRecord(list, {zqheap::RecordPGroupTopicList}, L"ZqFreePGroupTopics"); });
}

// Looks the topic up by id in the recommended table first and in the other one only if the id is
// absent there. An id present in both is thus answered from the recommended table, and an empty
// entry there gives null without a look at the second table.
ZQ_API _ZqPGroupTopic* ZQ_CALL ZqQueryPGroupTopic(int32_t agent, int32_t group, const wchar_t* topicId) {
    return CallExport<_ZqPGroupTopic*>(L"ZqQueryPGroupTopic", nullptr, [&]() -> _ZqPGroupTopic* {
        if (topicId == nullptr || topicId[0] == L'\0') return nullptr;
        zqbiz::CAccountManager* manager = FindAgent(agent);
        const CPersonalGroupPtr found = manager ? GroupOf(*manager, group) : nullptr;
        if (!found) return nullptr;
        CPGroupTopicPtr topic;
        // The iterator is used again for the second table, which works only as long as both tables
        // have the same type.
        auto it = found->recommendedTopics.find(topicId);
        if (it != found->recommendedTopics.end()) {
            topic = it->second;
        } else if ((it = found->otherTopics.find(topicId)) != found->otherTopics.end()) {
            topic = it->second;
        }
        if (!topic) return nullptr;
        zqheap::CRecordBuilder<_ZqPGroupTopic> r(zqheap::RecordPGroupTopic);
        // The url is the topic's own and the flag comes from value2, cut to a byte, so the flag
        // doesn't carry the recommended marking that ZqQueryPGroupTopics gives it.
        FillTopic(r, *r, *topic, topic->url, static_cast<uint8_t>(topic->value2));
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreePGroupTopic(_ZqPGroupTopic* topic) {
    CallExportVoid(L"ZqFreePGroupTopic",
                   [&] { zqheap::FreeRecord(topic, {zqheap::RecordPGroupTopic}, L"ZqFreePGroupTopic"); });
}

// Copies the category tree two levels deep: each top node with its direct children. Children of
// those children are not visited, so a deeper tree would lose its lower levels here.
ZQ_API _ZqPGroupCategoryList* ZQ_CALL ZqQueryPGroupCategories(int32_t agent) {
    return CallExport<_ZqPGroupCategoryList*>(L"ZqQueryPGroupCategories", nullptr, [&]() -> _ZqPGroupCategoryList* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const std::vector<zqbiz::CPGroupCategoryPtr>& tree = PGroups(*manager).GetImpl()->categories;
        if (tree.empty()) return nullptr;
        zqheap::CRecordBuilder<_ZqPGroupCategoryList> r(zqheap::RecordPGroupCategories);
        _ZqPGroupCategory* items = r.Array<_ZqPGroupCategory>(tree.size());
        int32_t n = 0;
        for (const zqbiz::CPGroupCategoryPtr& node : tree) {
            // A null node is passed over before the index moves, so it leaves no blank item in the
            // list.
            if (!node) continue;
            _ZqPGroupCategory& item = items[n++];
            item.id = r.Text(node->id);
            item.value = r.Text(node->value);
            // The child arrays come from the same builder as the list, so they belong to the one
            // record that ZqFreePGroupCategories takes; there is no separate free export for a
            // child array.
            _ZqPGroupSubCategory* children = r.Array<_ZqPGroupSubCategory>(node->children.size());
            int32_t c = 0;
            for (const zqbiz::CPGroupCategoryPtr& child : node->children) {
                if (!child) continue;
                children[c].id = r.Text(child->id);
                // The index moves on with the second of the two assignments. A field added for
                // children has to be set before this line, or it would land in the next slot.
                children[c++].value = r.Text(child->value);
            }
            // childCount counts the children that were written, which is fewer than the size of
            // the array if some pointers were null. A node without children has the count 0.
            item.children = children;
            item.childCount = c;
        }
        r->items = items;
        r->count = n;
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreePGroupCategories(_ZqPGroupCategoryList* list) {
    CallExportVoid(L"ZqFreePGroupCategories", [&] {
        zqheap::FreeRecord(list, {zqheap::RecordPGroupCategories}, L"ZqFreePGroupCategories");
    });
}

// Gives the user's own settings in a group: member handle, group nickname and the two receive
// policies. Null means an unknown agent or group. A group in which the user isn't found among the
// members still gives a record, with myMemberHandle not assigned here.
ZQ_API _ZqPGroupPersonalInfo* ZQ_CALL ZqQueryPGroupPersonalInfo(int32_t agent, int32_t group) {
    return CallExport<_ZqPGroupPersonalInfo*>(L"ZqQueryPGroupPersonalInfo", nullptr, [&]() -> _ZqPGroupPersonalInfo* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        const CPersonalGroupPtr found = manager ? GroupOf(*manager, group) : nullptr;
        if (!found) return nullptr;
        zqheap::CRecordBuilder<_ZqPGroupPersonalInfo> r(zqheap::RecordPGroupPersonalInfo);
        r->groupHandle = found->localId;
        // The user's member record: the first whose address has the user's service number.
        const std::wstring sid = manager->GetUserManager().GetUser()->GetSid();
        // Without this test, a user who has no service number would match the first member whose
        // address has no number either.
        if (!sid.empty()) {
            for (const zqbiz::CPGroupMemberPtr& member : found->members) {
                if (member && member->uri.GetNumber() == sid) {
                    r->myMemberHandle = member->localId;
                    break;
                }
            }
        }
        r->groupNickname = r.Text(found->groupNickname);
        // The policy is a yes or no inside and 1 or 2 for the host: 1 when SMS from the group is
        // received, 2 when it is not. 0 is not produced.
        r->smsPolicy = found->smsReceivePolicy ? 1 : 2;
        r->msgPolicy = static_cast<int8_t>(found->messageReceivePolicy);
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreePGroupPersonalInfo(_ZqPGroupPersonalInfo* info) {
    CallExportVoid(L"ZqFreePGroupPersonalInfo", [&] {
        zqheap::FreeRecord(info, {zqheap::RecordPGroupPersonalInfo}, L"ZqFreePGroupPersonalInfo");
    });
}

// Passes the group itself as the participant whose portrait is wanted. Null can mean an unknown
// agent or group, or just an image that isn't there at the moment.
ZQ_API _ZqContactPortrait* ZQ_CALL ZqGetPGPortrait(int32_t agent, int32_t group) {
    return CallExport<_ZqContactPortrait*>(L"ZqQueryGroupPortrait", nullptr, [&]() -> _ZqContactPortrait* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        const CPersonalGroupPtr found = manager ? GroupOf(*manager, group) : nullptr;
        return found ? PortraitRecord(*manager, found) : nullptr;
    });
}

ZQ_API void ZQ_CALL ZqFreePGPortrait(_ZqContactPortrait* portrait) {
    CallExportVoid(L"ZqFreePGPortrait",
                   [&] { zqheap::FreeRecord(portrait, {zqheap::RecordPGroupPortrait}, L"ZqFreePGPortrait"); });
}

// Gets the portrait of a group by its address, so it also works for search results that have no
// handle. If the address belongs to a group the user already has, that object is used and
// portraitUrl is ignored.
ZQ_API _ZqContactPortrait* ZQ_CALL ZqGetSeachPGPortrait(int32_t agent, const wchar_t* groupUri,
                                                        const wchar_t* portraitUrl) {
    return CallExport<_ZqContactPortrait*>(L"ZqQueryGroupPortrait", nullptr, [&]() -> _ZqContactPortrait* {
        const std::wstring uri = zqapi::Text(groupUri);
        if (uri.empty()) return nullptr;
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        CPersonalGroupPtr group = PGroups(*manager).FindGroupByUri(uri);
        if (!group) {
            // A found group outside the list: a stand-in with its address and portrait address, marked as having a
            // portrait as the search marks it.
            group = std::make_shared<zqbiz::CPersonalGroup>(uri, L"");
            group->SetPortraitDownloadUrl(zqapi::Text(portraitUrl));
            group->portraitCrc = 1;
        }
        return PortraitRecord(*manager, group);
    });
}

ZQ_API void ZQ_CALL ZqFreeGetSeachPGPortrait(_ZqContactPortrait* portrait) {
    CallExportVoid(L"ZqFreeGetSeachPGPortrait", [&] {
        zqheap::FreeRecord(portrait, {zqheap::RecordPGroupPortrait}, L"ZqFreeGetSeachPGPortrait");
    });
}

// Appends the number of the group to the redirect address of the configuration exports and returns
// the result as a record of its own. The group is looked up first, so no redirect address is
// requested for an unknown handle.
ZQ_API _ZqSingleText* ZQ_CALL GetGroupWebsiteUrl(int32_t agent, int32_t group) {
    return CallExport<_ZqSingleText*>(L"GetGroupWebsiteUrl", nullptr, [&]() -> _ZqSingleText* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        const CPersonalGroupPtr found = manager ? GroupOf(*manager, group) : nullptr;
        if (!found) return nullptr;
        // The redirect rule of the configuration exports: an https address only, with the session credential.
        const std::unique_ptr<_ZqSingleText, void (*)(_ZqSingleText*)> redirect(ZqQuerySsiRedirectUrl(agent, 1009),
                                                                                  ZqFreeSsiRedirectUrl);
        // The pointer above frees the redirect record with its own free export on every way out of
        // the function. If there is none, nothing is freed and the host gets null.
        if (!redirect) return nullptr;
        // The text is copied into a new string, so the result doesn't depend on the redirect
        // record. The parameter is joined with "&", which requires that the address already has a
        // query part: one ending in "?a=1" becomes "?a=1&GroupID=42" for group number 42.
        const std::wstring address = std::wstring(redirect->text) + L"&GroupID=" + found->Uri().GetNumber();
        zqheap::CRecordBuilder<_ZqSingleText> r(zqheap::RecordSingleText);
        r->text = r.Text(address);
        return r.Commit();
    });
}

// Takes the record built by GetGroupWebsiteUrl. The redirect record used on the way is not the
// host's concern, as it has been released by then.
ZQ_API void ZQ_CALL ZqFreeGroupWebsiteUrl(_ZqSingleText* url) {
    CallExportVoid(L"ZqFreeGroupWebsiteUrl",
                   [&] { zqheap::FreeRecord(url, {zqheap::RecordSingleText}, L"ZqFreeGroupWebsiteUrl"); });
}

}  // extern "C"
