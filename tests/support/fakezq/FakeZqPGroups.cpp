// The fake core's personal-group queries over the test's scripted groups and member lists.
#include "tests/support/fakezq/FakeZqCore.h"

#include "tests/support/fakezq/FakeZqExports.h"

#include <zqlib/ZqPGroup.h>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace quillo::test {

// Returns the scripted record itself, not a copy, so a change made through the pointer shows in
// later queries. The pointer goes stale when the vector is resized or replaced. With duplicate
// handles the first one wins, and an unset script gives null.
FakeZqCore::PGroupRecord* FakeZqCore::FindPGroup(int32_t groupHandle) {
    if (!pgroups) return nullptr;
    for (auto& group : *pgroups)
        if (group.groupHandle == groupHandle) return &group;
    return nullptr;
}

// A member handle arrives without its group, so the lists of all groups are searched. If two
// groups script the same handle, the first in map order is found. The result points into the
// script, as with FindPGroup.
FakeZqCore::PGroupMemberRecord* FakeZqCore::FindPGroupMember(int32_t memberHandle) {
    for (auto& [group, members] : pgroupMembers)
        for (auto& member : members)
            if (member.memberHandle == memberHandle) return &member;
    return nullptr;
}

namespace {

// Borrows its texts from the directory entry instead of copying them, so there is nothing to free.
// The result is good just as long as that entry stays unchanged, which is why it must not be built
// from a temporary.
_ZqPGroupInfo InfoOf(const FakeZqCore::PGroupFound& found) {
    return _ZqPGroupInfo{found.number, found.name.c_str(), found.category.c_str(), found.tags.c_str(), 0,
                         found.validType, found.memberCount, found.memberLimit, found.uri.c_str(),
                         found.introduce.c_str(), found.portraitUrl.c_str()};
}

}  // namespace

// Completes the oldest waiting keyword search and passes over searches by number, whose completion
// is null. The result is computed from the directory as it stands now, not as it stood when the
// search was made. Returns false when no keyword search waits.
bool FakeZqCore::CompleteSearch() {
    for (auto it = pgroupSearches.begin(); it != pgroupSearches.end(); ++it) {
        if (!it->completion) continue;
        // The search is copied because erase destroys the entry. It leaves the queue before its
        // completion runs, so a completion that starts another search appends to a queue that no
        // longer holds this one; the iterator is not used again after the erase.
        const PGroupSearch search = *it;
        pgroupSearches.erase(it);
        std::vector<_ZqPGroupInfo> matching;
        // A case-sensitive substring match on the name. An empty keyword is found at position 0 of
        // any name and so matches the whole directory; the category plays no part.
        for (const PGroupFound& found : directory)
            if (found.name.find(search.keyword) != std::wstring::npos) matching.push_back(InfoOf(found));
        // Pages count from 0 and hold ten entries. With 23 matches, page 2 gives first = 20 and
        // count = 3. Page 5 would start at 50, so first is cut to 23 and count becomes 0; without
        // that cut the subtraction below would wrap around to a huge number.
        const size_t first = std::min(matching.size(), static_cast<size_t>(search.page) * 10);
        const size_t count = std::min<size_t>(10, matching.size() - first);
        // The last value is the total over all pages, 23 in that example, not the size of this
        // page. The array belongs to this method, so the completion must copy whatever it wants to
        // keep after it returns.
        search.completion(search.args, _ZqPGroupSearchResult{matching.data() + first, static_cast<int32_t>(count),
                                                             10, static_cast<int32_t>(matching.size())});
        return true;
    }
    return false;
}

// The counterpart of CompleteSearch for searches by number, taking the oldest one that has a byId
// callback. The callback runs once, with the match or with null when the directory has no such
// number. Both count as completed and return true; false means that none was waiting.
bool FakeZqCore::CompleteSearchById() {
    for (auto it = pgroupSearches.begin(); it != pgroupSearches.end(); ++it) {
        if (!it->byId) continue;
        const PGroupSearch search = *it;
        pgroupSearches.erase(it);
        // The searched number is signed in the export but compared as unsigned, so -1 would match
        // a directory number of 4294967295. The first match ends the search.
        for (const PGroupFound& found : directory)
            if (found.number == static_cast<uint32_t>(search.number)) {
                const _ZqPGroupInfo info = InfoOf(found);
                // The record is a local, so the pointer is valid just for the length of the
                // callback.
                search.byId(search.args, &info);
                return true;
            }
        search.byId(search.args, nullptr);
        return true;
    }
    return false;
}

}  // namespace quillo::test

using quillo::test::FakeZqCore;
using quillo::test::fakezq::Called;
using quillo::test::fakezq::HandOut;
using quillo::test::fakezq::TakeBack;
using quillo::test::fakezq::Copy;
using quillo::test::fakezq::Known;
using quillo::test::fakezq::Num;
using quillo::test::fakezq::Waiting;

namespace {

// Turns a scripted group into a record that owns its texts, so the script may change while the
// caller still holds the record. The six texts made with Copy are the six that the matching
// FreeFields deletes; a text added here has to be added there as well.
void Fill(const FakeZqCore::PGroupRecord& from, _ZqPGroupDetail& to) {
    // The reset matters for list entries, which are allocated without initialisers. Any field not
    // assigned below gets its blank value from here.
    to = _ZqPGroupDetail{};
    to.groupHandle = from.groupHandle;
    to.number = from.number;
    to.uri = Copy(from.uri);
    to.name = Copy(from.name);
    to.category = Copy(from.category);
    to.tags = Copy(from.tags);
    to.introduce = Copy(from.introduce);
    to.bulletin = Copy(from.bulletin);
    to.portraitCrc = from.portraitCrc;
    to.currentMemberCount = from.currentMemberCount;
    to.knownMemberCount = from.knownMemberCount;
    to.limitMemberCount = from.limitMemberCount;
    to.activity = from.activity;
    to.rank = from.rank;
    to.groupType = from.groupType;
    to.identity = from.identity;
    to.validType = from.validType;
    to.enableMemberInvited = from.enableMemberInvited;
    to.searchable = from.searchable;
    to.createTime = from.createTime;
}

// Deletes the texts but not the record, because the record may be an element inside a list's
// array. Its owner is deleted by FreeRecord.
void FreeFields(_ZqPGroupDetail& record) {
    for (const wchar_t* text : {record.uri, record.name, record.category, record.tags, record.introduce,
                                record.bulletin})
        delete[] text;
}

// The member version of the same copy, again with six owned texts that match the FreeFields below.
// MakeRecord reaches it directly for a single member and through the list version for a whole
// group.
void Fill(const FakeZqCore::PGroupMemberRecord& from, _ZqPGroupMember& to) {
    to = _ZqPGroupMember{};
    to.groupHandle = from.groupHandle;
    to.memberHandle = from.memberHandle;
    to.contactId = from.contactId;
    to.userId = Copy(from.userId);
    to.sid = Copy(from.sid);
    to.uri = Copy(from.uri);
    to.nickname = Copy(from.nickname);
    to.ovtNickname = Copy(from.ovtNickname);
    to.displayName = Copy(from.displayName);
    to.hasServiceId = from.hasServiceId;
    to.stateFlag = from.stateFlag;
    to.identity = from.identity;
}

void FreeFields(_ZqPGroupMember& record) {
    for (const wchar_t* text : {record.userId, record.sid, record.uri, record.nickname, record.ovtNickname,
                                record.displayName})
        delete[] text;
}

// Categories have two levels: the record's own id and value, and an array of children that each
// own an id and a value. Both levels are copied and both have to be freed.
void Fill(const FakeZqCore::PGroupCategoryRecord& from, _ZqPGroupCategory& to) {
    to = _ZqPGroupCategory{};
    to.id = Copy(from.id);
    to.value = Copy(from.value);
    to.childCount = static_cast<int32_t>(from.children.size());
    // One blank entry follows the real ones, so three children give childCount 3 and an array of
    // four. A category without children therefore still has a non-null array to delete.
    to.children = new _ZqPGroupSubCategory[from.children.size() + 1]{};
    for (size_t i = 0; i < from.children.size(); ++i) {
        to.children[i].id = Copy(from.children[i].first);
        to.children[i].value = Copy(from.children[i].second);
    }
}

// Works from the inside out: the children's texts, then the array that holds their pointers, then
// the category's own texts. The loop relies on childCount, so a caller must not alter it before
// the free.
void FreeFields(_ZqPGroupCategory& record) {
    for (int32_t i = 0; i < record.childCount; ++i) {
        delete[] record.children[i].id;
        delete[] record.children[i].value;
    }
    delete[] record.children;
    delete[] record.id;
    delete[] record.value;
}

// A list record holds one more entry than its count, as the core's lists do.
template <class List, class Source>
void Fill(const std::vector<Source>& from, List& to) {
    // The count leaves out the spare entry: two scripted groups give count 2 and an array of
    // three. An empty script gives count 0 with an array that still exists.
    to.count = static_cast<int32_t>(from.size());
    // The element type is read from the list's items pointer, which lets one template serve
    // groups, members and categories. The entries are not cleared here; the Fill of each one does
    // that. The spare entry is not filled, so nothing may read its fields.
    to.items = new std::remove_pointer_t<decltype(to.items)>[from.size() + 1];
    for (size_t i = 0; i < from.size(); ++i) Fill(from[i], to.items[i]);
}

// The second template parameter removes this version for types without an items member; plain
// records use the overloads above.
template <class List, class = decltype(std::declval<List&>().items)>
void FreeFields(List& list) {
    // Stops at count, since the spare entry holds no texts of its own to delete.
    for (int32_t i = 0; i < list.count; ++i) FreeFields(list.items[i]);
    delete[] list.items;
}

// A new record (or list) filled from the script and counted as handed out; and its free, counted once.
template <class Record, class Source>
Record* MakeRecord(FakeZqCore* core, const Source& from) {
    // Record can't be deduced from the arguments, so callers name it, and that choice picks the
    // Fill: a list type takes the vector version, a plain record its own.
    auto* record = new Record{};
    Fill(from, *record);
    return HandOut(core, record);
}

// Called is evaluated before TakeBack, so the free is reported under its export name even when the
// record is then refused. A refused record is not touched at all. The pointer's type selects the
// FreeFields, which has to run before the delete because it reads the record.
template <class Record>
void FreeRecord(const wchar_t* name, Record* record) {
    if (!TakeBack(Called(name), record)) return;
    FreeFields(*record);
    delete record;
}

}  // namespace

extern "C" {

// An unset script gives null, while a script set to an empty vector gives a list with count 0.
// Tests can thus tell "no answer" from "no groups". The category query keeps the same distinction.
_ZqPGroupList* ZqQueryPGroupList(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQueryPGroupList(" + Num(agent) + L")");
    if (!Known(core, agent) || !core->pgroups) return nullptr;
    return MakeRecord<_ZqPGroupList>(core, *core->pgroups);
}

void ZqFreePGroupList(_ZqPGroupList* list) { FreeRecord(L"ZqFreePGroupList", list); }

// Handle 0 is turned away before the lookup, so a group scripted with handle 0 can't be queried
// here. The result is a copy that the caller returns through ZqFreePGroupInfo.
_ZqPGroupDetail* ZqQueryPGroupInfo(int32_t agent, int32_t group) {
    FakeZqCore* core = Called(L"ZqQueryPGroupInfo(" + Num(agent) + L", " + Num(group) + L")");
    if (!Known(core, agent) || group == 0) return nullptr;
    const FakeZqCore::PGroupRecord* found = core->FindPGroup(group);
    return found ? MakeRecord<_ZqPGroupDetail>(core, *found) : nullptr;
}

void ZqFreePGroupInfo(_ZqPGroupDetail* info) { FreeRecord(L"ZqFreePGroupInfo", info); }

// The handles are joined before the checks, so a rejected call still shows what it was given: {4,
// 9} reads "[4, 9]" and a null array reads "[]". A missing core answers -2, a null or empty array
// -5, and otherwise the scripted result is returned.
int32_t ZqOpenPGroup(int32_t agent, const int32_t* groups, uint32_t count) {
    std::wstring handles;
    for (uint32_t i = 0; groups && i < count; ++i) handles += (i ? L", " : L"") + Num(groups[i]);
    FakeZqCore* core = Called(L"ZqOpenPGroup(" + Num(agent) + L", [" + handles + L"])");
    if (!core) return -2;
    if (groups == nullptr || count == 0) return -5;
    return core->Result("ZqOpenPGroup");
}

// A group with no entry in pgroupMembers gives null; an entry with an empty vector gives a list
// with count 0. The lookup does not consult pgroups, so members can be scripted for a group that
// is not listed there.
_ZqPGroupMemberList* ZqQueryPGroupMembers(int32_t agent, int32_t group) {
    FakeZqCore* core = Called(L"ZqQueryPGroupMembers(" + Num(agent) + L", " + Num(group) + L")");
    if (!Known(core, agent) || group == 0) return nullptr;
    const auto found = core->pgroupMembers.find(group);
    if (found == core->pgroupMembers.end()) return nullptr;
    return MakeRecord<_ZqPGroupMemberList>(core, found->second);
}

void ZqFreePGroupMembers(_ZqPGroupMemberList* list) { FreeRecord(L"ZqFreePGroupMembers", list); }

// Needs no group, since FindPGroupMember searches across them. The copy holds one member and is
// freed by ZqFreePGroupMemberInfo, not by the list's free.
_ZqPGroupMember* ZqQueryPGroupMemberInfo(int32_t agent, int32_t member) {
    FakeZqCore* core = Called(L"ZqQueryPGroupMemberInfo(" + Num(agent) + L", " + Num(member) + L")");
    if (!Known(core, agent) || member == 0) return nullptr;
    const FakeZqCore::PGroupMemberRecord* found = core->FindPGroupMember(member);
    return found ? MakeRecord<_ZqPGroupMember>(core, *found) : nullptr;
}

void ZqFreePGroupMemberInfo(_ZqPGroupMember* member) { FreeRecord(L"ZqFreePGroupMemberInfo", member); }

_ZqPGroupCategoryList* ZqQueryPGroupCategories(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQueryPGroupCategories(" + Num(agent) + L")");
    if (!Known(core, agent) || !core->pgroupCategories) return nullptr;
    return MakeRecord<_ZqPGroupCategoryList>(core, *core->pgroupCategories);
}

void ZqFreePGroupCategories(_ZqPGroupCategoryList* list) { FreeRecord(L"ZqFreePGroupCategories", list); }

_ZqPGroupPersonalInfo* ZqQueryPGroupPersonalInfo(int32_t agent, int32_t group) {
    FakeZqCore* core = Called(L"ZqQueryPGroupPersonalInfo(" + Num(agent) + L", " + Num(group) + L")");
    if (!Known(core, agent)) return nullptr;
    const auto found = core->pgroupPersonal.find(group);
    if (found == core->pgroupPersonal.end()) return nullptr;
    // The initialisers follow the field order of the record. The nickname is the one text it owns,
    // so its free deletes that text and then the record instead of going through FreeFields.
    auto* record = new _ZqPGroupPersonalInfo{group, found->second.myMemberHandle, Copy(found->second.nickname),
                                             found->second.smsPolicy, found->second.msgPolicy};
    return HandOut(core, record);
}

void ZqFreePGroupPersonalInfo(_ZqPGroupPersonalInfo* info) {
    if (!TakeBack(Called(L"ZqFreePGroupPersonalInfo"), info)) return;
    delete[] info->groupNickname;
    delete info;
}

// The record and its text are two allocations, and ZqFreeGroupWebsiteUrl deletes both. A group
// without a scripted address gives null, not an empty text.
_ZqSingleText* GetGroupWebsiteUrl(int32_t agent, int32_t group) {
    FakeZqCore* core = Called(L"GetGroupWebsiteUrl(" + Num(agent) + L", " + Num(group) + L")");
    if (!Known(core, agent)) return nullptr;
    const auto found = core->groupWebsites.find(group);
    if (found == core->groupWebsites.end()) return nullptr;
    return HandOut(core, new _ZqSingleText{Copy(found->second)});
}

void ZqFreeGroupWebsiteUrl(_ZqSingleText* url) {
    if (!TakeBack(Called(L"ZqFreeGroupWebsiteUrl"), url)) return;
    delete[] url->text;
    delete url;
}

// A member that already has a contact id answers it, and the scripted result is then not
// consulted. Contact id 31 returns 31, while contact id 0 returns the script's value as the new
// contact. The member record is not updated, so a later call takes the same path. An unknown agent
// or member gives 0.
int32_t ZqFindOrCreateContactByPGMember(int32_t agent, int32_t member) {
    FakeZqCore* core = Called(L"ZqFindOrCreateContactByPGMember(" + Num(agent) + L", " + Num(member) + L")");
    if (!Known(core, agent)) return 0;
    const FakeZqCore::PGroupMemberRecord* found = core->FindPGroupMember(member);
    if (found == nullptr) return 0;
    return found->contactId ? found->contactId : core->Result("ZqFindOrCreateContactByPGMember");
}

// The pattern of the asynchronous exports below: build the call text, check the arguments, then
// hand the completion to Waiting under the export's name. A rejected call returns before that, so
// its completion is not registered. An unknown agent answers -5 here but -2 in some of the others,
// so the code must be checked per export.
int32_t ZqQuitPGroup(_ZqAsyncArgs args, int32_t group, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqQuitPGroup(" + Num(args.agent) + L", " + Num(group) + L")");
    return Known(core, args.agent) ? Waiting(core, L"ZqQuitPGroup", args, completion) : -5;
}

int32_t ZqDeletePGroup(_ZqAsyncArgs args, int32_t group, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqDeletePGroup(" + Num(args.agent) + L", " + Num(group) + L")");
    return Known(core, args.agent) ? Waiting(core, L"ZqDeletePGroup", args, completion) : -5;
}

int32_t ZqDeletePGroupMember(_ZqAsyncArgs args, int32_t member, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqDeletePGroupMember(" + Num(args.agent) + L", " + Num(member) + L")");
    return Known(core, args.agent) ? Waiting(core, L"ZqDeletePGroupMember", args, completion) : -5;
}

// The context is part of this call text, unlike in most of the neighbouring exports, so a test
// that compares the whole text has to include it.
int32_t ZqSetMemberPermission(_ZqAsyncArgs args, int32_t member, int32_t permission, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqSetMemberPermission(" + Num(args.agent) + L", " + Num(args.context) + L", " +
                              Num(member) + L", " + Num(permission) + L")");
    return Known(core, args.agent) ? Waiting(core, L"ZqSetMemberPermission", args, completion) : -5;
}

int32_t ZqUpdatePGroupPersonalInfo(_ZqAsyncArgs args, int32_t group, int32_t reserved, const wchar_t* nickname,
                                   int32_t smsPolicy, int8_t msgPolicy, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqUpdatePGroupPersonalInfo(" + Num(args.agent) + L", " + Num(group) + L", " +
                              Num(reserved) + L", " + quillo::test::fakezq::Quoted(nickname) + L", " +
                              Num(smsPolicy) + L", " + Num(msgPolicy) + L")");
    return Known(core, args.agent) ? Waiting(core, L"ZqUpdatePGroupPersonalInfo", args, completion) : -5;
}

// Waiting receives neither the group nor the new texts, so the scripted group keeps its old
// values. A test that expects the change in a later query has to edit the script itself.
int32_t ZqUpdatePGroupInfo(_ZqAsyncArgs args, int32_t group, const wchar_t* name, const wchar_t* category,
                           const wchar_t* tags, const wchar_t* introduce, const wchar_t* bulletin, uint32_t options,
                           ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqUpdatePGroupInfo(" + Num(args.agent) + L", " + Num(group) + L", " +
                              quillo::test::fakezq::Quoted(name) + L", " + quillo::test::fakezq::Quoted(category) +
                              L", " + quillo::test::fakezq::Quoted(tags) + L", " +
                              quillo::test::fakezq::Quoted(introduce) + L", " +
                              quillo::test::fakezq::Quoted(bulletin) + L", " + Num(static_cast<int32_t>(options)) + L")");
    // The two conditions are joined before the choice is made, so an unknown agent and group 0
    // both answer -5.
    return Known(core, args.agent) && group != 0 ? Waiting(core, L"ZqUpdatePGroupInfo", args, completion) : -5;
}

int32_t ZqUpdatePGPortrait(_ZqAsyncArgs args, int32_t group, int32_t length, const uint8_t* data,
                           ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqUpdatePGPortrait(" + Num(args.agent) + L", " + Num(group) + L", " + Num(length) + L")");
    if (!Known(core, args.agent)) return -2;
    if (group == 0 || length <= 0 || data == nullptr) return -5;
    // The bytes are copied now because the buffer belongs to the caller. They replace those of the
    // previous call, whatever Waiting then answers; a call rejected above leaves the earlier bytes
    // in place.
    core->updatedPortrait.assign(data, data + length);
    return Waiting(core, L"ZqUpdatePGPortrait", args, completion);
}

// A null and an empty address are both refused with -5. The nickname and description are not
// checked and just appear in the call text.
int32_t ZqApplyJoinPGroup(_ZqAsyncArgs args, const wchar_t* groupUri, const wchar_t* nickname,
                          const wchar_t* description, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqApplyJoinPGroup(" + Num(args.agent) + L", " + quillo::test::fakezq::Quoted(groupUri) +
                              L", " + quillo::test::fakezq::Quoted(nickname) + L", " +
                              quillo::test::fakezq::Quoted(description) + L")");
    if (!Known(core, args.agent)) return -2;
    if (groupUri == nullptr || *groupUri == 0) return -5;
    return Waiting(core, L"ZqApplyJoinPGroup", args, completion);
}

int32_t ZqCreatePGroup(_ZqAsyncArgs args, _ZqCreatePGroupInput input, ZqAsyncCompletion completion) {
    using quillo::test::fakezq::Quoted;
    // The four values in brackets are separated by spaces, not commas, and read for example "[0 1
    // 0 1]". Expected texts in tests depend on this exact form.
    FakeZqCore* core = Called(L"ZqCreatePGroup(" + Num(args.agent) + L", " + Quoted(input.name) + L", " +
                              Quoted(input.category) + L", " + Quoted(input.tags) + L", " + Quoted(input.introduce) +
                              L", " + Quoted(input.bulletin) + L", " + Num(input.reserved1) + L", " +
                              Num(input.reserved2) + L", [" + Num(input.reserved3) + L" " +
                              Num(input.joinApprovedType) + L" " + Num(input.reserved4) + L" " +
                              Num(input.enableSearched) + L"], " + Num(input.reserved5) + L", " +
                              Num(input.portraitLength) + L")");
    if (!Known(core, args.agent)) return -2;
    // Without data the range is empty whatever the length says, so null with length 500 clears
    // createdPortrait instead of reading from null. With data and length 3, three bytes are kept.
    core->createdPortrait.assign(input.portraitData, input.portraitData + (input.portraitData ? input.portraitLength : 0));
    return Waiting(core, L"ZqCreatePGroup", args, completion);
}

// The answer shows up in the call text and nowhere else: neither the group nor its member list
// changes when a request is accepted or refused.
int32_t ZqHandlePGroupJoin(_ZqAsyncArgs args, int32_t group, int32_t member, int32_t answer, int32_t reserved,
                           ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqHandlePGroupJoin(" + Num(args.agent) + L", " + Num(group) + L", " + Num(member) +
                              L", " + Num(answer) + L", " + Num(reserved) + L")");
    if (!Known(core, args.agent)) return -2;
    return Waiting(core, L"ZqHandlePGroupJoin", args, completion);
}

int32_t ZqHandlePGroupInvite(_ZqAsyncArgs args, int32_t group, int32_t inviter, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqHandlePGroupInvite(" + Num(args.agent) + L", " + Num(group) + L", " +
                              Num(inviter) + L")");
    if (!Known(core, args.agent)) return -2;
    return Waiting(core, L"ZqHandlePGroupInvite", args, completion);
}

int32_t ZqInviteFriends(_ZqAsyncArgs args, const int32_t* contacts, uint32_t count, int32_t group,
                        const wchar_t* text, ZqAsyncCompletion completion) {
    std::wstring ids;
    // These ids are joined without a space, so {4, 9} reads "[4,9]" here but "[4, 9]" in
    // ZqOpenPGroup. Testing contacts in the loop condition keeps a null array with a non-zero
    // count from being read; the count still appears in the text.
    for (uint32_t i = 0; contacts && i < count; ++i) ids += (i ? L"," : L"") + Num(contacts[i]);
    FakeZqCore* core = Called(L"ZqInviteFriends(" + Num(args.agent) + L", [" + ids + L"], " + Num(count) + L", " +
                              Num(group) + L", " + quillo::test::fakezq::Quoted(text) + L")");
    if (!Known(core, args.agent) || group == 0 || contacts == nullptr || count == 0) return -5;
    return Waiting(core, L"ZqInviteFriends", args, completion);
}

// Group messages: the IM send answers its scripted result; the SMS send waits in asyncRequests.
int32_t ZqSendPGroupImMessage(int32_t agent, int32_t group, const wchar_t* text, int32_t markup) {
    FakeZqCore* core = Called(L"ZqSendPGroupImMessage(" + Num(agent) + L", " + Num(group) + L", " +
                              quillo::test::fakezq::Quoted(text) + L", " + Num(markup) + L")");
    // A null or empty text is refused before the script is asked, so a scripted success can't hide
    // an empty message. ZqSendPGroupSMS has no such check on its text.
    if (!Known(core, agent) || group == 0 || !text || !*text) return -5;
    return core->Result("ZqSendPGroupImMessage");
}

int32_t ZqSendPGroupSMS(_ZqAsyncArgs args, int32_t group, const wchar_t* text, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqSendPGroupSMS(" + Num(args.agent) + L", " + Num(args.context) + L", " +
                              Num(group) + L", " + quillo::test::fakezq::Quoted(text) + L")");
    if (!Known(core, args.agent)) return -2;
    if (group == 0) return -5;
    return Waiting(core, L"ZqSendPGroupSMS", args, completion);
}

// Queues the search for CompleteSearch, which the test calls when it wants the answer. An accepted
// search returns 0 and no scripted result is consulted. The unnamed number is not recorded
// anywhere.
int32_t ZqSearchPGroup(_ZqAsyncArgs args, const wchar_t* category, int32_t, const wchar_t* keywords, int32_t pageNo,
                       ZqSearchPGroupCompletion completion) {
    FakeZqCore* core = Called(L"ZqSearchPGroup(" + Num(args.agent) + L", " + quillo::test::fakezq::Quoted(category) +
                              L", " + quillo::test::fakezq::Quoted(keywords) + L", " + Num(pageNo) + L")");
    if (!Known(core, args.agent)) return -2;
    // Sets completion and leaves byId null. That is how the two completing methods tell the kinds
    // apart in their shared queue, so an entry must have one callback and not both.
    FakeZqCore::PGroupSearch search{args, quillo::test::fakezq::Text(category),
                                    quillo::test::fakezq::Text(keywords), pageNo, 0, completion, nullptr};
    core->pgroupSearches.push_back(search);
    return 0;
}

int32_t ZqSearchPGroupById(_ZqAsyncArgs args, int32_t number, ZqSearchPGroupByIdCompletion completion) {
    FakeZqCore* core = Called(L"ZqSearchPGroupById(" + Num(args.agent) + L", " + Num(number) + L")");
    if (!Known(core, args.agent)) return -2;
    if (number == 0) return -5;
    // The mirror image of a keyword search: empty texts, page 0, a null completion and byId set,
    // so CompleteSearch passes over it.
    core->pgroupSearches.push_back(FakeZqCore::PGroupSearch{args, L"", L"", 0, number, nullptr, completion});
    return 0;
}

}  // extern "C"
