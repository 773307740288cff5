// The fake core's contact exports over the test's scripted groups and contact records.
#include "tests/support/fakezq/FakeZqCore.h"

#include "tests/support/fakezq/FakeZqExports.h"

#include <cwchar>

#include <zqlib/ZqContacts.h>

namespace quillo::test {

// Scans from the front, so the first record wins if two share an id. The pointer leads into
// contacts itself; don't keep it across changes to that container.
FakeZqCore::ContactRecord* FakeZqCore::FindContact(int32_t contactId) {
    for (auto& record : contacts)
        if (record.contactId == contactId) return &record;
    return nullptr;
}

// Ends the oldest waiting request of that name. With two ZqGetContactInfo calls waiting, the first
// CompleteAsync answers the earlier one and the second the later one; a third returns false.
bool FakeZqCore::CompleteAsync(const std::wstring& name, int32_t result) {
    for (auto it = asyncRequests.begin(); it != asyncRequests.end(); ++it) {
        if (it->name != name) continue;
        // The copy has to come before the erase, which destroys the queued entry. Erasing before
        // the callback lets the completion queue or complete further requests without upsetting
        // this loop, which returns straight afterwards.
        AsyncRequest request = *it;
        asyncRequests.erase(it);
        request.args.result = result;
        if (request.completion) request.completion(request.args);
        return true;
    }
    return false;
}

}  // namespace quillo::test

using quillo::test::FakeZqCore;
using quillo::test::fakezq::Copy;
using quillo::test::fakezq::Num;
using quillo::test::fakezq::Quoted;

namespace {

using quillo::test::fakezq::Called;
using quillo::test::fakezq::Known;

// Fills a catalog record with copies of the scripted one; FreeCatalogFields deletes them.
void FillCatalog(const FakeZqCore::ContactRecord& from, _ZqContactCatalog& to) {
    // The extra element keeps the array non-empty for a contact without groups. It is never set,
    // so readers must stop at groupCount.
    auto* ids = new int32_t[from.groupIds.size() + 1];
    for (size_t i = 0; i < from.groupIds.size(); ++i) ids[i] = from.groupIds[i];
    to.groupIds = ids;
    to.groupCount = static_cast<int32_t>(from.groupIds.size());
    to.contactId = from.contactId;
    // Each copied string here has its delete[] in FreeCatalogFields; a new text field must be
    // added in both places.
    to.uri = Copy(from.uri);
    to.sid = Copy(from.sid);
    to.userId = Copy(from.userId);
    to.mobileNo = Copy(from.mobileNo);
    to.localName = Copy(from.localName);
    to.nickname = Copy(from.nickname);
    to.relationKind = from.relationKind;
    to.impresa = Copy(from.impresa);
    to.clientType = from.clientType;
    to.presence = from.presence;
    to.basicPresence = from.basicPresence;
    to.presenceDesc = Copy(from.presenceDesc);
    to.relationStatus = from.relationStatus;
    to.blacklistId = from.blacklistId;
    to.basicServiceStatus = from.basicServiceStatus;
    to.carrier = from.carrier;
    to.carrierStatus = from.carrierStatus;
    to.scoreLevel = from.scoreLevel;
    to.hasServiceCode = from.hasServiceCode;
    to.smsOffline = from.smsOffline;
}

// Frees what the record points to but not the record itself, because it may be an element of a
// list's array or a single allocation. The callers delete that part afterwards.
void FreeCatalogFields(_ZqContactCatalog& record) {
    delete[] record.groupIds;
    for (const wchar_t* text : {record.uri, record.sid, record.userId, record.mobileNo, record.localName,
                                record.nickname, record.impresa, record.presenceDesc})
        delete[] text;
}

// Queues the request for CompleteAsync only if the scripted result is 0. Any other result goes
// straight back to the caller and the completion is never queued. The name is narrowed character
// by character, which suits the plain ASCII export names used as keys.
int32_t Waiting(FakeZqCore* core, const wchar_t* name, _ZqAsyncArgs args, ZqAsyncCompletion completion) {
    const int32_t result = core->Result(std::string(name, name + std::wcslen(name)));
    if (result == 0) core->asyncRequests.push_back({name, args, completion});
    return result;
}

}  // namespace

extern "C" {

// Groups that were never scripted give null, while a scripted but empty set gives a list with
// count 0, so a test can tell the two cases apart.
_ZqContactGroupList* ZqQueryContactGroupList(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQueryContactGroupList(" + Num(agent) + L")");
    if (!Known(core, agent) || !core->contactGroups) return nullptr;
    auto* list = new _ZqContactGroupList{static_cast<int32_t>(core->contactGroups->size()), nullptr};
    list->items = new _ZqContactGroup[core->contactGroups->size() + 1];
    for (size_t i = 0; i < core->contactGroups->size(); ++i)
        list->items[i] = {(*core->contactGroups)[i].id, Copy((*core->contactGroups)[i].name)};
    // A whole list counts as one live record, however many items it has; ZqFreeContactGroupList
    // takes that one off again.
    ++core->liveRecords;
    return list;
}

void ZqFreeContactGroupList(_ZqContactGroupList* list) {
    FakeZqCore* core = Called(L"ZqFreeContactGroupList");
    if (list == nullptr) return;
    // The names must go first, since their pointers are stored in the array deleted next.
    for (int32_t i = 0; i < list->count; ++i) delete[] list->items[i].name;
    delete[] list->items;
    delete list;
    if (core) --core->liveRecords;
}

// An empty contact set gives null here, not an empty list as with the groups, so the array below
// has at least one element.
_ZqContactList* ZqQueryContactList(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQueryContactList(" + Num(agent) + L")");
    if (!Known(core, agent) || core->contacts.empty()) return nullptr;
    auto* list = new _ZqContactList{static_cast<int32_t>(core->contacts.size()), nullptr};
    // The braces zero each element, so a field that FillCatalog does not set reads as zero or
    // null.
    list->items = new _ZqContactCatalog[core->contacts.size()]{};
    for (size_t i = 0; i < core->contacts.size(); ++i) FillCatalog(core->contacts[i], list->items[i]);
    ++core->liveRecords;
    return list;
}

// Null returns before the count is touched, so freeing a failed query's result keeps liveRecords
// balanced.
void ZqFreeContactList(_ZqContactList* list) {
    FakeZqCore* core = Called(L"ZqFreeContactList");
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->count; ++i) FreeCatalogFields(list->items[i]);
    delete[] list->items;
    delete list;
    if (core) --core->liveRecords;
}

// Returns a separate copy of the record, so later changes to the scripted contact don't show in a
// catalog already handed out.
_ZqContactCatalog* ZqQueryContactCatalog(int32_t agent, zq_contact_t contact) {
    FakeZqCore* core = Called(L"ZqQueryContactCatalog(" + Num(agent) + L", " + Num(contact) + L")");
    if (!Known(core, agent)) return nullptr;
    const FakeZqCore::ContactRecord* record = core->FindContact(contact);
    if (record == nullptr) return nullptr;
    auto* catalog = new _ZqContactCatalog{};
    FillCatalog(*record, *catalog);
    ++core->liveRecords;
    return catalog;
}

void ZqFreeContactCatalog(_ZqContactCatalog* catalog) {
    FakeZqCore* core = Called(L"ZqFreeContactCatalog");
    if (catalog == nullptr) return;
    FreeCatalogFields(*catalog);
    delete catalog;
    if (core) --core->liveRecords;
}

// Fails at once with -2 for an agent that is not known and -5 for an unlisted contact; neither
// case queues anything.
int32_t ZqGetContactInfo(_ZqAsyncArgs args, zq_contact_t contact, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqGetContactInfo(" + Num(args.agent) + L", " + Num(contact) + L")");
    if (!Known(core, args.agent)) return -2;
    if (core->FindContact(contact) == nullptr) return -5;
    return Waiting(core, L"ZqGetContactInfo", args, completion);
}

// The settings reach only the text given to Called. The scripted contact stays as it is, even
// after the request completes with 0.
int32_t ZqSetContactInfo(_ZqAsyncArgs args, zq_contact_t contact, const _ZqContactSettings* settings,
                         ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqSetContactInfo(" + Num(args.agent) + L", " + Num(contact) + L", " +
                              (settings ? Quoted(settings->localName) + L", " + Num(settings->flags) : L"null") +
                              L")");
    if (!Known(core, args.agent)) return -2;
    if (core->FindContact(contact) == nullptr || settings == nullptr) return -5;
    return Waiting(core, L"ZqSetContactInfo", args, completion);
}

// The group id is not looked up, and the name in contactGroups does not change.
int32_t ZqUpdateContactGroupName(_ZqAsyncArgs args, int32_t groupId, int32_t unused, const wchar_t* name,
                                 ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqUpdateContactGroupName(" + Num(args.agent) + L", " + Num(groupId) + L", " +
                              Num(unused) + L", " + Quoted(name) + L")");
    if (!Known(core, args.agent)) return -2;
    return Waiting(core, L"ZqUpdateContactGroupName", args, completion);
}

}  // extern "C"
