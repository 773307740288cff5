// The fake core's contact operations: full contact records, the operator-number test, adding buddies, answering
// requests, blocking, inviting, deleting contacts and groups, the group moves and the calendar helpers.
#include "tests/support/fakezq/FakeZqExports.h"

#include <zqlib/ZqConfig.h>
#include <zqlib/ZqContacts.h>
#include <zqlib/ZqPassword.h>

using quillo::test::FakeZqCore;
using quillo::test::fakezq::Called;
using quillo::test::fakezq::Copy;
using quillo::test::fakezq::HandOut;
using quillo::test::fakezq::Known;
using quillo::test::fakezq::Num;
using quillo::test::fakezq::Quoted;
using quillo::test::fakezq::TakeBack;

namespace quillo::test {

// Finishes the oldest add-buddy request that ZqAddBuddy queued, first in, first out. Returns false
// when none is waiting, and true even if the request carried no completion.
bool FakeZqCore::CompleteAddBuddy(int32_t result) {
    if (addBuddyRequests.empty()) return false;
    // Copied and erased before the completion runs, so a completion that calls ZqAddBuddy again
    // can grow the list without touching the request in use.
    AddBuddyRequest request = addBuddyRequests.front();
    addBuddyRequests.erase(addBuddyRequests.begin());
    request.args.result = result;
    // The result list has one entry and lives on this stack frame, so a completion may read it
    // only during the call.
    const _ZqReasonResult only{result, 0};
    if (request.completion) request.completion(request.args, _ZqAddBuddiesResult{&only, 1});
    return true;
}

}  // namespace quillo::test

namespace {

// Shared tail of the operations that finish later: it asks the core which result is set for this
// name and queues the request only when that is 0. Any other value goes straight back to the
// caller and no completion is kept. It uses core unchecked, so callers test Known first and return
// their own error code.
int32_t Waiting(FakeZqCore* core, const wchar_t* name, _ZqAsyncArgs args, ZqAsyncCompletion completion) {
    // Narrows the name one character at a time, which is right only for ASCII names like the ones
    // passed here.
    const int32_t result = core->Result(std::string(name, name + std::wcslen(name)));
    if (result == 0) core->asyncRequests.push_back({name, args, completion});
    return result;
}

}  // namespace

extern "C" {

// Returns a newly allocated record that the caller gives back through ZqFreeContactInfo, or null
// when the agent or the contact is not known.
_ZqContactInfo* ZqQueryContactInfo(int32_t agent, zq_contact_t contact) {
    FakeZqCore* core = Called(L"ZqQueryContactInfo(" + Num(agent) + L", " + Num(contact) + L")");
    if (!Known(core, agent)) return nullptr;
    const FakeZqCore::ContactRecord* from = core->FindContact(contact);
    if (!from) return nullptr;
    // The count test comes first because operator[] alone would insert an empty profile; a contact
    // without one gets default values.
    const FakeZqCore::Profile profile = core->profiles.count(contact) ? core->profiles[contact] : FakeZqCore::Profile();
    auto* to = new _ZqContactInfo{};
    // One slot more than needed, so the array has an element even for a contact in no group. The
    // extra slot is never filled and groupCount leaves it out: two groups give three slots and a
    // count of 2.
    auto* ids = new int32_t[from->groupIds.size() + 1];
    for (size_t i = 0; i < from->groupIds.size(); ++i) ids[i] = from->groupIds[i];
    to->groupIds = ids;
    to->groupCount = static_cast<int32_t>(from->groupIds.size());
    to->contactId = from->contactId;
    to->uri = Copy(from->uri);
    to->sid = Copy(from->sid);
    to->userId = Copy(from->userId);
    to->mobileNo = Copy(from->mobileNo);
    to->localName = Copy(from->localName);
    to->nickname = Copy(from->nickname);
    to->relationKind = from->relationKind;
    to->impresa = Copy(from->impresa);
    to->presence = from->presence;
    to->relationStatus = from->relationStatus;
    to->basicServiceStatus = from->basicServiceStatus;
    to->scoreLevel = from->scoreLevel;
    to->name = Copy(profile.name);
    to->gender = profile.gender;
    to->bloodType = profile.bloodType;
    to->birthYear = profile.birthYear;
    to->birthMonth = profile.birthMonth;
    to->birthDay = profile.birthDay;
    to->birthdayValid = profile.birthdayValid;
    to->userRegion1 = Copy(profile.region1);
    to->userRegion2 = Copy(profile.region2);
    to->userRegion3 = Copy(profile.region3);
    to->company = Copy(profile.company);
    to->companyWebsite = Copy(profile.companyWebsite);
    to->jobTitle = Copy(profile.jobTitle);
    to->workEmail = Copy(profile.workEmail);
    return HandOut(core, to);
}

// Frees only what TakeBack accepts; otherwise the record is left alone. The texts listed must
// match the Copy calls in ZqQueryContactInfo, so a text field added there needs an entry here too.
void ZqFreeContactInfo(_ZqContactInfo* info) {
    FakeZqCore* core = Called(L"ZqFreeContactInfo");
    if (!TakeBack(core, info)) return;
    delete[] info->groupIds;
    for (const wchar_t* text :
         {info->uri, info->sid, info->userId, info->mobileNo, info->localName, info->nickname, info->impresa,
          info->name, info->userRegion1, info->userRegion2, info->userRegion3, info->company, info->companyWebsite,
          info->jobTitle, info->workEmail})
        delete[] text;
    delete info;
}

// Answers 1 for every number not listed in nonOperatorNumbers, and 0 for listed ones or when there
// is no core. The answer is written even if the configured return value reports an error.
int32_t ZqIsKrvnMobileNo(const wchar_t* number, uint8_t* result) {
    FakeZqCore* core = Called(L"ZqIsKrvnMobileNo(" + Quoted(number) + L")");
    if (!number || !result) return -1;
    *result = core && core->nonOperatorNumbers.count(number) == 0 ? 1 : 0;
    return core ? core->Result("ZqIsKrvnMobileNo") : 0;
}

// The call is logged with all its entries before any check, so rejected calls show up as well. An
// accepted request waits in addBuddyRequests until CompleteAddBuddy runs it.
int32_t ZqAddBuddy(_ZqAsyncArgs args, const _ZqAddBuddyEntry* entries, int32_t count,
                   ZqAddBuddyCompletion completion) {
    std::wstring line = L"ZqAddBuddy(" + Num(args.agent);
    // Testing entries inside the condition lets a null array with a positive count be logged
    // without entries; the -5 follows below.
    for (int32_t i = 0; entries && i < count; ++i)
        line += L", {" + Num(entries[i].kind) + L", " + Quoted(entries[i].number) + L", " +
                Quoted(entries[i].localName) + L", " + Quoted(entries[i].desc) + L", " + Num(entries[i].groupId) +
                L", " + Num(entries[i].phraseId) + L"}";
    FakeZqCore* core = Called(line + L")");
    if (!Known(core, args.agent)) return -2;
    if (!entries || count < 1) return -5;
    // Adding oneself, by sid or by mobile number, returns 1 and queues nothing. This looks only at
    // a lone entry: the own number among two entries passes through. The null test on number must
    // precede the string comparisons.
    if (core->personal && count == 1 && entries[0].number &&
        (core->personal->sid == entries[0].number || core->personal->mobileNo == entries[0].number))
        return 1;
    const int32_t result = core->Result("ZqAddBuddy");
    if (result == 0) core->addBuddyRequests.push_back({args, completion});
    return result;
}

// The answer, name, group and options only reach the log; the fake changes no contact here.
int32_t ZqHandleContactRequest(_ZqAsyncArgs args, int32_t answer, zq_contact_t requester, const wchar_t* localName,
                               int32_t groupId, int32_t options, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqHandleContactRequest(" + Num(args.agent) + L", " + Num(answer) + L", " +
                              Num(requester) + L", " + Quoted(localName) + L", " + Num(groupId) + L", 0x" +
                              [options] {
                                  // Options are logged as at least four hex digits, so 5 reads
                                  // 0x0005. Sixteen characters hold the eight digits of a full
                                  // 32-bit value and the terminator.
                                  wchar_t hex[16];
                                  std::swprintf(hex, 16, L"%04x", static_cast<unsigned>(options));
                                  return std::wstring(hex);
                              }() +
                              L")");
    if (!Known(core, args.agent)) return -2;
    return Waiting(core, L"ZqHandleContactRequest", args, completion);
}

int32_t ZqBlockContact(_ZqAsyncArgs args, zq_contact_t contact, const wchar_t* localName,
                       ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqBlockContact(" + Num(args.agent) + L", " + Num(contact) + L", " +
                              Quoted(localName) + L")");
    if (!Known(core, args.agent)) return -2;
    return Waiting(core, L"ZqBlockContact", args, completion);
}

// An unknown agent gives -1 here, while the neighbouring operations give -2.
int32_t ZqDelContact(_ZqAsyncArgs args, zq_contact_t contact, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqDelContact(" + Num(args.agent) + L", " + Num(contact) + L")");
    if (!Known(core, args.agent)) return -1;
    return Waiting(core, L"ZqDelContact", args, completion);
}

// The third argument has no effect beyond its place in the log line.
int32_t ZqDelContactGroup(_ZqAsyncArgs args, int32_t groupId, int32_t unused, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqDelContactGroup(" + Num(args.agent) + L", " + Num(groupId) + L", " +
                              Num(unused) + L")");
    if (!Known(core, args.agent)) return -2;
    return Waiting(core, L"ZqDelContactGroup", args, completion);
}

int32_t ZqAddContactGroup(_ZqAsyncArgs args, const wchar_t* name, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqAddContactGroup(" + Num(args.agent) + L", " + Quoted(name) + L")");
    if (!Known(core, args.agent)) return -2;
    return Waiting(core, L"ZqAddContactGroup", args, completion);
}

int32_t ZqCopyContactToGroup(_ZqAsyncArgs args, zq_contact_t contact, int32_t groupId, ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqCopyContactToGroup(" + Num(args.agent) + L", " + Num(contact) + L", " +
                              Num(groupId) + L")");
    if (!Known(core, args.agent)) return -2;
    return Waiting(core, L"ZqCopyContactToGroup", args, completion);
}

// Both groups are logged, source first, then target; the contact's groupIds stay as they were.
int32_t ZqMoveContactToGroup(_ZqAsyncArgs args, zq_contact_t contact, int32_t fromGroup, int32_t toGroup,
                             ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqMoveContactToGroup(" + Num(args.agent) + L", " + Num(contact) + L", " +
                              Num(fromGroup) + L", " + Num(toGroup) + L")");
    if (!Known(core, args.agent)) return -2;
    return Waiting(core, L"ZqMoveContactToGroup", args, completion);
}

int32_t ZqDeleteContactFromGroup(_ZqAsyncArgs args, zq_contact_t contact, int32_t groupId,
                                 ZqAsyncCompletion completion) {
    FakeZqCore* core = Called(L"ZqDeleteContactFromGroup(" + Num(args.agent) + L", " + Num(contact) + L", " +
                              Num(groupId) + L")");
    if (!Known(core, args.agent)) return -2;
    return Waiting(core, L"ZqDeleteContactFromGroup", args, completion);
}

// The address is checked before the agent, so an empty address gives -5 even for an unknown agent;
// ZqAddBuddy checks in the opposite order. No request is queued and the completion is not kept, so
// the caller learns the outcome from the return value alone.
int32_t ZqInviteUser(_ZqAsyncArgs args, const wchar_t* address, const wchar_t* text, int32_t kind,
                     ZqReasonCompletion) {
    FakeZqCore* core = Called(L"ZqInviteUser(" + Num(args.agent) + L", " + Quoted(address) + L", " + Quoted(text) +
                              L", " + Num(kind) + L")");
    if (!address || !*address) return -5;
    if (!Known(core, args.agent)) return -2;
    return core->Result("ZqInviteUser");
}

// Nothing is computed: the date goes to the log and the answer is the value set in core->lunar, or
// 0 without a core.
int32_t ZuComputeLunar(_ZqDate date) {
    FakeZqCore* core = Called(L"ZuComputeLunar(" + Num(date.year) + L"-" + Num(date.month) + L"-" + Num(date.day) + L")");
    return core ? core->lunar : 0;
}

// Works like ZuComputeLunar, with the answer taken from core->horoscope whatever the date.
int32_t ZuComputeHoroscope(_ZqDate date) {
    FakeZqCore* core =
        Called(L"ZuComputeHoroscope(" + Num(date.year) + L"-" + Num(date.month) + L"-" + Num(date.day) + L")");
    return core ? core->horoscope : 0;
}

}  // extern "C"
