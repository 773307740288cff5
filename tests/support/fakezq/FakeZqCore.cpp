/*
 * Fakes the zqlib client core for tests. Each exported function fetches the current FakeZqCore
 * through Called, passing a text of the call, and answers from state and results the test has
 * scripted. Asynchronous requests wait in queues until the test ends them with CompletePicCode or
 * CompleteAsync, which run the stored completion on the caller's thread. Queries hand out heap
 * copies that must go back through the matching free function, with liveRecords keeping the
 * balance. A FakeZqCore has to exist before the exports are used; otherwise they return an error
 * code, zero or null.
 */
#include "tests/support/fakezq/FakeZqCore.h"

#include "tests/support/fakezq/FakeZqExports.h"

#include <cstdio>
#include <cwchar>
#include <functional>

#include <zqlib/ZqContacts.h>

namespace quillo::test {
namespace {

// A static inside a function is set up on first use, so the order in which source files initialise
// does not matter. It is returned by reference so that the constructor and destructor can assign
// it.
FakeZqCore*& CurrentCore() {
    static FakeZqCore* core = nullptr;
    return core;
}

using fakezq::Copy;
using fakezq::Num;
using fakezq::Quoted;
using fakezq::Text;

}  // namespace

// The newest object becomes the current one and replaces any earlier one.
FakeZqCore::FakeZqCore() { CurrentCore() = this; }

FakeZqCore::~FakeZqCore() {
    // Clears the pointer only if it is still this object's, so destroying an older core leaves a
    // newer one in place. The older core does not become current again when the newer one goes.
    if (CurrentCore() == this) CurrentCore() = nullptr;
}

FakeZqCore* FakeZqCore::Current() { return CurrentCore(); }

// Matches by prefix, so "ZqLogon" also counts lines for ZqLogonCancel, while "ZqLogon(" counts
// only the logon calls. An empty prefix counts every line.
size_t FakeZqCore::Count(const std::wstring& prefix) const {
    size_t count = 0;
    for (const auto& line : m_lines)
        if (line.compare(0, prefix.size(), prefix) == 0) ++count;
    return count;
}

// Reading a result does not use it up; the same name gives the same value until the script
// changes.
int32_t FakeZqCore::Result(const std::string& name, int32_t otherwise) const {
    auto it = m_results.find(name);
    return it == m_results.end() ? otherwise : it->second;
}

// Gives 16 + 16 + 8 = 40 hex digits, which fit the 48-character buffer with their terminator. The
// standard promises equal std::hash values only within one run, so tests should compare with
// Digest and not with a stored text.
std::wstring FakeZqCore::Digest(const std::wstring& password) {
    size_t h = std::hash<std::wstring>()(password);
    wchar_t buffer[48];
    std::swprintf(buffer, 48, L"%016zx%016zx%08zx", h, ~h, h & 0xffffffffu);
    return std::wstring(buffer, 40);
}

bool FakeZqCore::CompletePicCode(int32_t error, const std::vector<uint8_t>& picture, const std::wstring& id) {
    if (picCodeRequests.empty()) return false;
    // Taken out of the queue before the completion runs, so the callback may request another
    // picture.
    PicCodeRequest request = picCodeRequests.front();
    picCodeRequests.erase(picCodeRequests.begin());
    request.args.result = error;
    // On an error the completion gets a zeroed record, whatever picture and id were passed in.
    _ZqPicCode code{};
    if (error == 0) {
        // Both pointers borrow from this method's arguments, so the completion must copy what it
        // needs before it returns.
        code.id = id.c_str();
        code.size = static_cast<int32_t>(picture.size());
        code.picture = picture.data();
    }
    if (request.completion) request.completion(request.args, code);
    return true;
}

// Returns null until handlers are registered for the agent. The pointer leads into the session map
// and dies with the entry when ZqDeleteAgent erases it.
const _ZqSessionEventHandlers* FakeZqCore::Session(int32_t agent) const {
    auto it = session.find(agent);
    return it == session.end() ? nullptr : &it->second;
}

// Kept apart from the session handlers: registering one kind does not make the other available.
const _ZqPGroupEventHandlers* FakeZqCore::PGroup(int32_t agent) const {
    auto it = pgroup.find(agent);
    return it == pgroup.end() ? nullptr : &it->second;
}

// Callers may change the scripted record through this pointer, and later queries will copy the new
// values.
FakeZqCore::ContactRecord* FakeZqCore::FindContact(int32_t contactId) {
    for (auto& record : contacts)
        if (record.contactId == contactId) return &record;
    return nullptr;
}

// Matches the exact name and takes the earliest entry, as requests are added at the back. Returns
// true once a request was removed, even if it had no completion to call.
bool FakeZqCore::CompleteAsync(const std::wstring& name, int32_t result) {
    for (auto it = asyncRequests.begin(); it != asyncRequests.end(); ++it) {
        if (it->name != name) continue;
        AsyncRequest request = *it;
        // Must come before the callback: a completion that queues a request could otherwise
        // invalidate the iterator.
        asyncRequests.erase(it);
        request.args.result = result;
        if (request.completion) request.completion(request.args);
        return true;
    }
    return false;
}

}  // namespace quillo::test

using quillo::test::FakeZqCore;

using quillo::test::fakezq::Called;
using quillo::test::fakezq::Copy;
using quillo::test::fakezq::Known;
using quillo::test::fakezq::Num;
using quillo::test::fakezq::Quoted;
using quillo::test::fakezq::Waiting;

namespace {

// Fills a catalog record with copies of the scripted one; FreeCatalogFields deletes them.
void FillCatalog(const FakeZqCore::ContactRecord& from, _ZqContactCatalog& to) {
    // Group ids are copied into an array the record owns, so the scripted vector may change while
    // the record is out.
    auto* ids = new int32_t[from.groupIds.size() + 1];
    for (size_t i = 0; i < from.groupIds.size(); ++i) ids[i] = from.groupIds[i];
    to.groupIds = ids;
    to.groupCount = static_cast<int32_t>(from.groupIds.size());
    to.contactId = from.contactId;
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

// Must be called exactly once per filled record and before its memory is released. Null fields do
// no harm, because delete[] ignores null.
void FreeCatalogFields(_ZqContactCatalog& record) {
    delete[] record.groupIds;
    for (const wchar_t* text : {record.uri, record.sid, record.userId, record.mobileNo, record.localName,
                                record.nickname, record.impresa, record.presenceDesc})
        delete[] text;
}

}  // namespace

extern "C" {

int32_t ZqInit(const wchar_t* configFile, const wchar_t* fixedConfigFile, const wchar_t* dataFolder,
               const wchar_t* machineIdentity, const wchar_t* logFolder, const wchar_t* logFilter, int32_t levelMask,
               int32_t logCount, int32_t loggerType, ZqLogFunction logFunction, uint32_t features,
               ZqInitCallback hook) {
    FakeZqCore* core = Called(L"ZqInit");
    if (!core) return -2;
    FakeZqCore::InitArgs args;
    // The order is what tests rely on when reading texts: index 0 is configFile, 2 is dataFolder
    // and 5 is logFilter.
    for (const wchar_t* text : {configFile, fixedConfigFile, dataFolder, machineIdentity, logFolder, logFilter})
        args.texts.push_back(quillo::test::Text(text));
    args.levelMask = levelMask;
    args.logCount = logCount;
    args.loggerType = loggerType;
    // Only the presence of a log function is kept, whereas the hook below is stored itself so that
    // a test can call it.
    args.logFunction = logFunction != nullptr;
    args.features = features;
    args.hook = hook;
    // Stored before the result is read, so the arguments can be inspected even when ZqInit is
    // scripted to fail.
    core->init = args;
    return core->Result("ZqInit");
}

int32_t ZqClean(void) {
    FakeZqCore* core = Called(L"ZqClean");
    return core ? core->Result("ZqClean") : -2;
}

int32_t ZqProcessMessage(int32_t message, intptr_t wParam, intptr_t lParam) {
    FakeZqCore* core = Called(L"ZqProcessMessage(" + quillo::test::Num(message) + L", " +
                              quillo::test::Num(wParam) + L", " + quillo::test::Num(lParam) + L")");
    // Runs before the result is looked up, so the handler can still script what this very call
    // returns. It is given the message but not wParam or lParam.
    if (core && core->onProcessMessage) core->onProcessMessage(message);
    return core ? core->Result("ZqProcessMessage") : -2;
}

int32_t ZqCreateAgent(void) {
    FakeZqCore* core = Called(L"ZqCreateAgent");
    if (!core) return 0;
    // A scripted result replaces the next free number. With nextAgent at 1 and no script, the call
    // returns 1 and moves on to 2; scripted as 7, it returns 7 and moves on to 8.
    const int32_t agent = core->Result("ZqCreateAgent", core->nextAgent);
    // Zero or a negative number is a failed creation: it is returned without being added to
    // agents.
    if (agent > 0) {
        core->agents.insert(agent);
        core->nextAgent = agent + 1;
    }
    return agent;
}

int32_t ZqAgentInit(int32_t agent, _ZqLogonIdentity identity) {
    FakeZqCore* core = Called(L"ZqAgentInit(" + quillo::test::Num(agent) + L")");
    if (!Known(core, agent)) return -2;
    // Made on first use and overwritten by a later call for the same agent. It is filled before
    // the result is read, so a failing ZqAgentInit leaves it behind too.
    FakeZqCore::Identity& kept = core->identities[agent];
    kept.sid = quillo::test::Text(identity.sid);
    kept.mobile = quillo::test::Text(identity.mobileNo);
    kept.uri = quillo::test::Text(identity.uri);
    kept.internalId = quillo::test::Text(identity.internalId);
    kept.password = quillo::test::Text(identity.password);
    kept.idType = identity.idType;
    kept.presence = identity.presence;
    return core->Result("ZqAgentInit");
}

int32_t ZqDeleteAgent(int32_t agent) {
    FakeZqCore* core = Called(L"ZqDeleteAgent(" + quillo::test::Num(agent) + L")");
    if (!Known(core, agent)) return -2;
    // The handlers go with the agent, so Session and PGroup return null afterwards. The entry in
    // identities stays and can still be inspected.
    core->agents.erase(agent);
    core->session.erase(agent);
    core->pgroup.erase(agent);
    return 0;
}

int32_t ZqRegisterEventHandlers(int32_t agent, _ZqSessionEventHandlers handlers) {
    FakeZqCore* core = Called(L"ZqRegisterEventHandlers(" + quillo::test::Num(agent) + L")");
    if (!Known(core, agent)) return -2;
    // The whole table is stored by value and replaces an earlier one; handlers are not merged.
    core->session[agent] = handlers;
    return 0;
}

int32_t ZqRegisterPGroupEventHandlers(int32_t agent, _ZqPGroupEventHandlers handlers) {
    FakeZqCore* core = Called(L"ZqRegisterPGroupEventHandlers(" + quillo::test::Num(agent) + L")");
    // An unknown agent gives -5 here, not the -2 of ZqRegisterEventHandlers.
    if (!Known(core, agent)) return -5;
    core->pgroup[agent] = handlers;
    return 0;
}

// The hook is neither stored nor called; only whether one was given shows in the call text. Logon
// events have to come from the test, through the registered handlers.
int32_t ZqLogon(int32_t agent, int32_t options, ZqLogonHook hook) {
    FakeZqCore* core = Called(L"ZqLogon(" + quillo::test::Num(agent) + L", " + quillo::test::Num(options) + L", " +
                              (hook ? L"hook" : L"null") + L")");
    if (!Known(core, agent)) return -2;
    return core->Result("ZqLogon");
}

int32_t ZqLogonCancel(int32_t agent) {
    FakeZqCore* core = Called(L"ZqLogonCancel(" + quillo::test::Num(agent) + L")");
    return Known(core, agent) ? core->Result("ZqLogonCancel") : -2;
}

// Leaves the agent and its handlers in place; only ZqDeleteAgent removes them.
int32_t ZqLogout(int32_t agent) {
    FakeZqCore* core = Called(L"ZqLogout(" + quillo::test::Num(agent) + L")");
    return Known(core, agent) ? core->Result("ZqLogout") : -2;
}

uint32_t ZuEncryptPasswordV4(const wchar_t* password, const wchar_t* userId, _ZqMutableString out) {
    FakeZqCore* core = Called(L"ZuEncryptPasswordV4(" + quillo::test::Quoted(userId) + L", " +
                              quillo::test::Num(out.capacity) + L")");
    // Errors are negative codes in an unsigned return type, so -5 arrives as 4294967291. Callers
    // must compare with the cast value or with 0, not test for less than zero.
    if (!core || password == nullptr) return static_cast<uint32_t>(-5);
    const std::wstring digest = FakeZqCore::Digest(password);
    // The capacity must include the terminator: a digest of 40 characters needs 41. A buffer that
    // is too small is left unwritten.
    if (out.buffer == nullptr || out.capacity < digest.size() + 1) return static_cast<uint32_t>(-1);
    std::wmemcpy(out.buffer, digest.c_str(), digest.size() + 1);
    return 0;
}

// Null means an unknown agent or a presence that was not scripted. The description is copied, so
// ZqFreePresence can delete it without touching the script.
_ZqMyPresence* ZqQueryPresence(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQueryPresence(" + quillo::test::Num(agent) + L")");
    if (!Known(core, agent) || !core->presence) return nullptr;
    auto* record = new _ZqMyPresence{core->presence->first, quillo::test::Copy(core->presence->second)};
    ++core->liveRecords;
    return record;
}

void ZqFreePresence(_ZqMyPresence* presence) {
    FakeZqCore* core = Called(L"ZqFreePresence");
    if (presence == nullptr) return;
    delete[] presence->desc;
    delete presence;
    if (core) --core->liveRecords;
}

int32_t ZqNavGetPicCode(_ZqAsyncArgs args, const wchar_t* algorithm, ZqPicCodeCompletion completion) {
    FakeZqCore* core = Called(L"ZqNavGetPicCode(" + quillo::test::Num(args.agent) + L", " +
                              quillo::test::Quoted(algorithm) + L")");
    if (!Known(core, args.agent)) return -2;
    // Queued whatever the scripted result is, unlike requests that go through Waiting, so
    // CompletePicCode finds an entry even after a failure code.
    core->picCodeRequests.push_back({args, quillo::test::Text(algorithm), completion});
    return core->Result("ZqNavGetPicCode");
}

int32_t ZqInputCertificateCode(int32_t agent, int32_t requestId, int32_t ignored, const wchar_t* algorithm,
                               const wchar_t* pictureId, const wchar_t* code) {
    FakeZqCore* core = Called(L"ZqInputCertificateCode(" + quillo::test::Num(agent) + L", " +
                              quillo::test::Num(requestId) + L", " + quillo::test::Num(ignored) + L", " +
                              quillo::test::Quoted(algorithm) + L", " + quillo::test::Quoted(pictureId) + L", " +
                              quillo::test::Quoted(code) + L")");
    // The code is not compared with anything; the script alone decides whether it is accepted.
    return Known(core, agent) ? core->Result("ZqInputCertificateCode") : -2;
}

int32_t ZqCancelCertificateCode(int32_t agent, int32_t requestId) {
    FakeZqCore* core = Called(L"ZqCancelCertificateCode(" + quillo::test::Num(agent) + L", " +
                              quillo::test::Num(requestId) + L")");
    return Known(core, agent) ? core->Result("ZqCancelCertificateCode") : -2;
}

// ---- contacts

_ZqContactGroupList* ZqQueryContactGroupList(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQueryContactGroupList(" + Num(agent) + L")");
    // Tests the optional itself, not its size, so scripted groups with no entries still produce a
    // list.
    if (!Known(core, agent) || !core->contactGroups) return nullptr;
    auto* list = new _ZqContactGroupList{static_cast<int32_t>(core->contactGroups->size()), nullptr};
    list->items = new _ZqContactGroup[core->contactGroups->size() + 1];
    for (size_t i = 0; i < core->contactGroups->size(); ++i)
        list->items[i] = {(*core->contactGroups)[i].id, Copy((*core->contactGroups)[i].name)};
    ++core->liveRecords;
    return list;
}

void ZqFreeContactGroupList(_ZqContactGroupList* list) {
    FakeZqCore* core = Called(L"ZqFreeContactGroupList");
    if (list == nullptr) return;
    // Relies on count being as it was handed out; a caller that changed it would leak names or
    // delete stray pointers.
    for (int32_t i = 0; i < list->count; ++i) delete[] list->items[i].name;
    delete[] list->items;
    delete list;
    if (core) --core->liveRecords;
}

_ZqContactList* ZqQueryContactList(int32_t agent) {
    FakeZqCore* core = Called(L"ZqQueryContactList(" + Num(agent) + L")");
    if (!Known(core, agent) || core->contacts.empty()) return nullptr;
    auto* list = new _ZqContactList{static_cast<int32_t>(core->contacts.size()), nullptr};
    // No spare element is needed, since an empty contact set has already returned null.
    list->items = new _ZqContactCatalog[core->contacts.size()]{};
    for (size_t i = 0; i < core->contacts.size(); ++i) FillCatalog(core->contacts[i], list->items[i]);
    ++core->liveRecords;
    return list;
}

void ZqFreeContactList(_ZqContactList* list) {
    FakeZqCore* core = Called(L"ZqFreeContactList");
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->count; ++i) FreeCatalogFields(list->items[i]);
    delete[] list->items;
    delete list;
    if (core) --core->liveRecords;
}

_ZqContactCatalog* ZqQueryContactCatalog(int32_t agent, zq_contact_t contact) {
    FakeZqCore* core = Called(L"ZqQueryContactCatalog(" + Num(agent) + L", " + Num(contact) + L")");
    if (!Known(core, agent)) return nullptr;
    // The record is only read here, and FillCatalog copies all it needs, so the pointer is not
    // kept past this call.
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

int32_t ZqGetContactInfo(_ZqAsyncArgs args, zq_contact_t contact, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqGetContactInfo(" + Num(args.agent) + L", " + Num(contact) + L")");
    if (!Known(core, args.agent)) return -2;
    // The contact is checked only now; removing it before CompleteAsync does not stop the
    // completion.
    if (core->FindContact(contact) == nullptr) return -5;
    return Waiting(core, L"ZqGetContactInfo", args, completion);
}

int32_t ZqSetContactInfo(_ZqAsyncArgs args, zq_contact_t contact, const _ZqContactSettings* settings,
                         ZqAsyncCompletion completion) {
    // This text is built before the checks, so null settings must be handled here as well as in
    // the -5 test below.
    FakeZqCore* core = Called(L"ZqSetContactInfo(" + Num(args.agent) + L", " + Num(contact) + L", " +
                              (settings ? Quoted(settings->localName) + L", " + Num(settings->flags) : L"null") +
                              L")");
    if (!Known(core, args.agent)) return -2;
    if (core->FindContact(contact) == nullptr || settings == nullptr) return -5;
    return Waiting(core, L"ZqSetContactInfo", args, completion);
}

int32_t ZqUpdateContactGroupName(_ZqAsyncArgs args, int32_t groupId, int32_t unused, const wchar_t* name,
                                 ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqUpdateContactGroupName(" + Num(args.agent) + L", " + Num(groupId) + L", " +
                              Num(unused) + L", " + Quoted(name) + L")");
    if (!Known(core, args.agent)) return -2;
    return Waiting(core, L"ZqUpdateContactGroupName", args, completion);
}

}  // extern "C"
