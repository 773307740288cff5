// Logon, the signed-in user's profile, portrait, permissions and presence, and verification codes.
#include <algorithm>
#include <limits>

#include "zqlib/ZqLogon.h"
#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/PersonFields.h"
#include "zqlib/api/SessionEventController.h"
#include "zqlib/api/TempBuffers.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/login/SsiManager.h"
#include "zqlib/biz/login/VerifyController.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/biz/sap/SapManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/StringUtil.h"

using zqapi::CallExport;
using zqapi::CarrierCode;
using zqapi::FindAgent;
using zqapi::Text;

namespace {

// Tries the ids 50, 51 and 52 in that order and returns the first one in m_serviceIds, so the
// lowest wins: a user with 51 and 52 gets 51. A user with none of the three gets -1, which
// ZqQueryPersonalInfo hands to the host as the service type.
int32_t ServiceType(const zqbiz::CUser& user) {
    for (int32_t id : {50, 51, 52}) {
        if (user.m_serviceIds.count(id) != 0) return id;
    }
    return -1;
}

// The profile fields the host may change (the same for the pre-logon update and the profile bit).
void CopyProfile(const _ZqPersonalInfo& info, zqbiz::TPersonalInfoChange& change) {
    change.uri = Text(info.uri);
    change.nickname = Text(info.nickname);
    change.impresa = Text(info.impresa);
    change.name = Text(info.name);
    change.gender = info.gender;
    change.bloodType = info.bloodType;
    change.birthYear = info.birthYear;
    change.birthMonth = info.birthMonth;
    change.birthDay = info.birthDay;
    change.birthdayValid = info.birthdayValid;
    change.company = Text(info.company);
    change.companyWebsite = Text(info.companyWebsite);
    change.jobTitle = Text(info.jobTitle);
    change.workEmail = Text(info.workEmail);
    change.workPhone = Text(info.workPhone);
    change.saveDivoMsg = info.saveDivoMsg;
}

// The web service of a credential kind: the n-th of the sign-on domains.
std::wstring CredentialDomain(int32_t kind) {
    std::vector<std::wstring> domains;
    zqsys::SplitString(zqbiz::GetGlobalContext().GetGlobalConfiguration().GetSsiDomains(), L";", domains);
    // The test for kind >= 1 has to come first: it keeps a negative kind from turning into a huge
    // size_t and keeps kind - 1 from falling below index 0.
    return kind >= 1 && static_cast<size_t>(kind) <= domains.size() ? domains[kind - 1] : std::wstring();
}

}  // namespace

extern "C" {

// Starts a logon only from the offline or connection-lost state. In any other state nothing is
// started and the state value itself is returned in place of ZQ_OK, so the host has to tell the
// two apart. ZQ_OK says that Logon() was called, not that the user is signed in.
ZQ_API int32_t ZQ_CALL ZqLogon(int32_t agent, int32_t options, ZqLogonHook hook) {
    return CallExport<int32_t>(L"ZqLogon", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        // The hook is replaced only when a bit of the second byte of options is set: 0x0100 sets
        // it, 0x00FF leaves the present one alone. This comes before the state check, so the hook
        // changes even when the call then returns a state without logging on, and it is in place
        // before Logon() runs.
        if ((options & 0xFF00) != 0) zqapi::GetEventController(*manager).SetLogonHook(hook);
        zqbiz::CLoginManager& login = manager->GetLoginManager();
        const int32_t state = login.GetLoginState();
        if (state != zqbiz::LoginStateOffline && state != zqbiz::LoginStateConnectionLost) return state;
        login.Logon();
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqLogonCancel(int32_t agent) {
    return CallExport<int32_t>(L"ZqLogonCancel", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        manager->GetLoginManager().LogonCancel();
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqLogout(int32_t agent) {
    return CallExport<int32_t>(L"ZqLogout", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        manager->GetLoginManager().Logout();
        return ZQ_OK;
    });
}

// Passes on the login manager's own result code, so the host can see values here other than the
// ZQ_OK of the neighbouring exports.
ZQ_API int32_t ZQ_CALL ZqLoadUserCache(int32_t agent) {
    return CallExport<int32_t>(L"ZqLoadUserCache", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        return manager->GetLoginManager().LoadUserCache();
    });
}

// Builds one record from the signed-in user and gives it to the host, which returns it through
// ZqFreePersonalInfo. Null means that the agent is unknown. FillPersonFields adds the person
// fields that are not set one by one here.
ZQ_API _ZqPersonalInfo* ZQ_CALL ZqQueryPersonalInfo(int32_t agent) {
    return CallExport<_ZqPersonalInfo*>(L"ZqQueryPersonalInfo", nullptr, [&]() -> _ZqPersonalInfo* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const zqbiz::CUser& user = *manager->GetUserManager().GetUser();
        zqheap::CRecordBuilder<_ZqPersonalInfo> r(zqheap::RecordPersonalInfo);
        const std::wstring uri = user.Uri().GetText();
        // A user without an id is identified by the address, so userId and uri then carry the same
        // text.
        r->userId = r.Text(user.GetUserId().empty() ? uri : user.GetUserId());
        r->sid = r.Text(user.GetSid());
        r->uri = r.Text(uri);
        r->mobileNo = r.Text(user.GetMobileNo());
        r->nickname = r.Text(user.GetNickname());
        r->impresa = r.Text(user.m_impresa);
        r->serviceType = ServiceType(user);
        r->carrier = CarrierCode(user.GetCarrier());
        r->carrierStatus = static_cast<uint8_t>(user.m_carrierStatus);
        zqapi::FillPersonFields(r, user);
        r->score = user.m_scoreValue;
        r->level = user.m_level;
        r->levelScore = user.m_levelScore;
        // The stored value is reduced to 0 or 1, so the host can't tell different non-zero values
        // apart.
        r->hasPwdQuestion = user.m_setPwdQuestion != 0 ? 1 : 0;
        r->saveDivoMsg = user.m_saveDivoMsg;
        return r.Commit();
    });
}

// The kind in braces has to be the one the record was built with in ZqQueryPersonalInfo. Change
// one and the other must follow; the other query and free pairs here work the same way.
ZQ_API void ZQ_CALL ZqFreePersonalInfo(_ZqPersonalInfo* info) {
    zqapi::CallExportVoid(L"ZqFreePersonalInfo", [&] {
        zqheap::FreeRecord(info, {zqheap::RecordPersonalInfo}, L"ZqFreePersonalInfo");
    });
}

// Sends the profile over the web route, whereas ZqSetPersonalInfo goes through SetPersonalInfo of
// the user manager. The fields pass through CopyProfile first and then into a temporary CUser,
// because UpdatePersonalInfoOverWeb takes a user object. A new profile field therefore needs a
// line in CopyProfile and another one here. The outcome goes to the completion, not into the
// return value.
ZQ_API int32_t ZQ_CALL ZqNavUpdatePersonalInfo(_ZqAsyncArgs args, _ZqPersonalInfo info, ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqNavUpdatePersonalInfo", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        zqbiz::TPersonalInfoChange change;
        CopyProfile(info, change);
        // A fresh user object that serves only as a carrier for the values; the signed-in user
        // held by the user manager is not touched by these assignments.
        zqbiz::CUser values;
        values.SetUri(change.uri);
        values.SetNickname(change.nickname);
        values.m_impresa = change.impresa;
        values.SetName(change.name);
        values.m_gender = change.gender;
        values.m_bloodType = change.bloodType;
        values.m_birthYear = change.birthYear;
        values.m_birthMonth = change.birthMonth;
        values.m_birthDay = change.birthDay;
        values.m_birthdayValid = change.birthdayValid;
        zqbiz::TPersonProfile& profile = values.MutableProfile();
        profile.company = change.company;
        profile.companyWebsite = change.companyWebsite;
        profile.jobTitle = change.jobTitle;
        profile.workEmail = change.workEmail;
        profile.workPhone = change.workPhone;
        values.m_saveDivoMsg = change.saveDivoMsg;
        manager->GetUserManager().UpdatePersonalInfoOverWeb(values, zqapi::BindCompletion(completion, args));
        return ZQ_OK;
    });
}

// Puts the global permissions, the profile and the SMS-online duration into one change object. All
// three groups are copied whatever the flags say; the flags travel along with them to
// SetPersonalInfo.
ZQ_API int32_t ZQ_CALL ZqSetPersonalInfo(_ZqAsyncArgs args, _ZqPersonalInfoUpdate update,
                                         ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqSetPersonalInfo", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        zqbiz::TPersonalInfoChange change;
        const _ZqGlobalPermission& p = update.permission;
        change.birthday = p.birthday;
        change.phone = p.phone;
        change.email = p.email;
        change.business = p.business;
        change.ivr = p.ivr;
        change.contact = p.contact;
        change.buddy = p.buddy;
        CopyProfile(update.info, change);
        // The host counts the SMS-online duration in hours, the user manager in seconds.
        const int64_t seconds = static_cast<int64_t>(update.smsOnlineHours) * 3600;
        // The product is formed in 64 bits and clamped before it is narrowed, as it can exceed an
        // int32_t. 2 hours give 7200; 596523 hours give 2147482800 and still fit; 596524 hours
        // would give 2147486400 and are cut to 2147483647. Negative hours are kept, down to the
        // smallest int32_t.
        change.smsOnlineSeconds = static_cast<int32_t>(
            std::max<int64_t>(std::numeric_limits<int32_t>::min(), std::min<int64_t>(INT32_MAX, seconds)));
        // Only the three lowest bits are passed on, so 0x9 becomes 1 and any higher bit the host
        // sets is dropped without an error.
        change.flags = update.flags & 0x7;
        manager->GetUserManager().SetPersonalInfo(change, zqapi::BindCompletion(completion, args));
        return ZQ_OK;
    });
}

// Null covers three cases the host can't tell apart: an unknown agent, a portrait manager that
// reports no portrait, and one that succeeds but leaves the entry empty. The size is taken from
// the same image that supplies the bytes, so the two agree.
ZQ_API _ZqUserPortrait* ZQ_CALL ZqGetUserPortrait(int32_t agent) {
    return CallExport<_ZqUserPortrait*>(L"ZqQueryPortrait", nullptr, [&]() -> _ZqUserPortrait* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        zqbiz::PortraitEntryPtr entry;
        if (!manager->GetPortraitManager().GetUserPortrait(entry) || !entry) return nullptr;
        zqheap::CRecordBuilder<_ZqUserPortrait> r(zqheap::RecordUserPortrait);
        r->crc = entry->crc;
        r->size = static_cast<int32_t>(entry->image.size());
        r->image = r.Bytes(entry->image);
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeUserPortrait(_ZqUserPortrait* portrait) {
    zqapi::CallExportVoid(L"ZqFreeUserPortrait", [&] {
        zqheap::FreeRecord(portrait, {zqheap::RecordUserPortrait}, L"ZqFreeUserPortrait");
    });
}

ZQ_API int32_t ZQ_CALL ZqUpdatePortrait(_ZqAsyncArgs args, int32_t size, const uint8_t* image,
                                        ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqUpdateMyPortrait", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        // The size has to be tested before the cast below, where a negative value would become an
        // enormous size_t.
        if (image == nullptr || size <= 0) return ZQ_E_ARGUMENT;
        // The length is given explicitly because image data can contain zero bytes, at which a
        // plain C string would end.
        const std::string bytes(reinterpret_cast<const char*>(image), static_cast<size_t>(size));
        // A refusal by the portrait manager gives the same code as a null image or a bad size.
        if (!manager->GetPortraitManager().UpdateUserPortrait(bytes, zqapi::BindCompletion(completion, args))) {
            return ZQ_E_ARGUMENT;
        }
        return ZQ_OK;
    });
}

// The agent is checked before the output pointer, so an unknown agent together with a null pointer
// answers ZQ_E_NO_AGENT. The values are assigned by position, so their order has to follow the
// declaration of _ZqGlobalPermission.
ZQ_API int32_t ZQ_CALL ZqQueryGlobalPermission(int32_t agent, _ZqGlobalPermission* out) {
    return CallExport<int32_t>(L"ZqQueryGlobalPermission", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (out == nullptr) return ZQ_E_ARGUMENT;
        const zqbiz::CGlobalPermission& p = manager->GetUserManager().GetGlobalPermission();
        *out = _ZqGlobalPermission{p.birthday, p.phone, p.email, p.business, p.ivr, p.contact, p.buddy};
        return ZQ_OK;
    });
}

// Answers with fixed values; the agent must exist but its data is not read. Taken in the order
// that ZqQueryGlobalPermission uses, they are birthday 1, phone 0, email 0, business 0, ivr 2,
// contact 1 and buddy 2. A null output pointer is answered first, with ZQ_E_MISSING, even when the
// agent is unknown too.
ZQ_API int32_t ZQ_CALL ZqQueryDefaultGlobalPermission(int32_t agent, _ZqGlobalPermission* out) {
    if (out == nullptr) return ZQ_E_MISSING;
    return CallExport<int32_t>(L"ZqQueryDefaultGlobalPermission", ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (FindAgent(agent) == nullptr) return ZQ_E_NO_AGENT;
        *out = _ZqGlobalPermission{1, 0, 0, 0, 2, 1, 2};
        return ZQ_OK;
    });
}

// A null output pointer, an id that names no contact and a contact without a permission object all
// give ZQ_E_ARGUMENT. In each of these cases the output is left as it was. The list ends in
// identity and presence where the global one has buddy, so the two structures can't be filled by
// the same line.
ZQ_API int32_t ZQ_CALL ZqQueryContactPermission(int32_t agent, int32_t contactId, _ZqContactPermission* out) {
    return CallExport<int32_t>(L"ZqQueryContactPermission", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (out == nullptr) return ZQ_E_ARGUMENT;
        zqbiz::CContactManager& contacts = manager->GetContactManager();
        const zqbiz::CContactPtr contact = contacts.GetCollection().GetContact(contactId);
        if (!contact) return ZQ_E_ARGUMENT;
        const std::shared_ptr<zqbiz::CContactPermission> p = contacts.GetContactPermission(*contact);
        if (!p) return ZQ_E_ARGUMENT;
        *out = _ZqContactPermission{p->birthday, p->phone,   p->email,    p->business,
                                    p->ivr,      p->contact, p->identity, p->presence};
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqChangePresence(_ZqAsyncArgs args, int32_t value, const wchar_t* desc,
                                        ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqChangePresence", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        zqbiz::TBasicPresence basic;
        basic.value = value;
        basic.description = Text(desc);
        // Only the basic presence is supplied; the two null arguments leave the other parts out.
        // The first argument points to a local variable and is valid only until this export
        // returns.
        manager->GetUserManager().SetPresence(&basic, nullptr, nullptr, zqapi::BindCompletion(completion, args));
        return ZQ_OK;
    });
}

ZQ_API _ZqMyPresence* ZQ_CALL ZqQueryPresence(int32_t agent) {
    return CallExport<_ZqMyPresence*>(L"ZqQueryPresence", nullptr, [&]() -> _ZqMyPresence* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return nullptr;
        const zqbiz::CUserPresence& presence = manager->GetUserManager().GetUser()->m_presence;
        zqheap::CRecordBuilder<_ZqMyPresence> r(zqheap::RecordPresence);
        r->value = presence.GetBasicValue();
        r->desc = r.Text(presence.GetDescription());
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreePresence(_ZqMyPresence* presence) {
    zqapi::CallExportVoid(L"ZqFreePresence",
                          [&] { zqheap::FreeRecord(presence, {zqheap::RecordPresence}, L"ZqFreePresence"); });
}

// Returns the remaining SMS-online time in whole hours, the unit in which ZqSetPersonalInfo takes
// it. An unknown agent gives 0, the same answer as a duration of less than an hour.
ZQ_API int32_t ZQ_CALL ZqQuerySmsPresence(int32_t agent) {
    return CallExport<int32_t>(L"ZqQuerySmsPresence", 0, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return 0;
        const int64_t us = manager->GetUserManager().GetUser()->m_presence.GetSmsOnlineDuration();
        // The duration is in microseconds and the division drops the fraction: 5400000000, an hour
        // and a half, gives 1. Negative durations become 0, and the upper limit keeps the cast
        // from overflowing.
        return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(0, us / 3600000000LL)));
    });
}

// The request id decides where the code goes. If the verify controller has a verification pending
// under that id, the code answers it; otherwise it is taken as part of a sign-in and sent with the
// account of the login manager. The algorithm matters only on the sign-in path.
ZQ_API int32_t ZQ_CALL ZqInputCertificateCode(int32_t agent, int32_t requestId, int32_t /*ignored*/,
                                              const wchar_t* algorithm, const wchar_t* pictureId,
                                              const wchar_t* code) {
    return CallExport<int32_t>(L"ZqInputCertificateCode", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        zqbiz::CVerifyController& verify = manager->GetVerifyController();
        if (verify.HasPendingVerification(requestId)) {
            verify.Input(Text(pictureId), Text(code), requestId);
        } else {
            manager->GetSsiManager().SendSignIn(Text(pictureId), Text(code), manager->GetLoginManager().GetAccount(),
                                                Text(algorithm));
        }
        return ZQ_OK;
    });
}

// Makes the same choice as ZqInputCertificateCode, so that entering and cancelling reach the same
// component for a given id. The two tests have to stay alike. On the sign-in path the id is not
// passed on, and CancelVerification() takes no argument.
ZQ_API int32_t ZQ_CALL ZqCancelCertificateCode(int32_t agent, int32_t requestId) {
    return CallExport<int32_t>(L"ZqCancelCertificateCode", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        zqbiz::CVerifyController& verify = manager->GetVerifyController();
        if (verify.HasPendingVerification(requestId)) {
            verify.Cancel(requestId);
        } else {
            manager->GetSsiManager().CancelVerification();
        }
        return ZQ_OK;
    });
}

// An unknown agent gives 0, which the host can't tell from a capability value of 0.
ZQ_API int32_t ZQ_CALL ZqQueryBasicOperationCapability(int32_t agent) {
    return CallExport<int32_t>(L"ZqQueryBasicOperationCapability", 0, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        return manager == nullptr ? 0 : manager->GetUserManager().GetBasicCapability();
    });
}

ZQ_API int32_t ZQ_CALL ZqQuerySsicApplicationCredential(int32_t agent, int32_t kind, _ZqMutableString out) {
    return CallExport<int32_t>(L"ZqQuerySsicApplicationCredential", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        // Only the low byte selects the service, so 0x102 is treated as 2; the higher bits are
        // ignored.
        const int32_t service = kind & 0xFF;
        const uint8_t edition = zqbiz::GetGlobalContext().GetGlobalConfiguration().clientEdition;
        // Service 2 is open to every edition, service 1 only to edition 2 and service 3 only to
        // edition 3. With edition 3, for example, kinds 2 and 3 go on and kind 1 gets
        // ZQ_E_SWITCHED_OFF before any credential is looked up.
        const bool served = service == 2 || (service == 1 && edition == 2) || (service == 3 && edition == 3);
        if (!served) return ZQ_E_SWITCHED_OFF;
        const auto& credentials = manager->GetLoginManager().GetCredentials();
        auto it = credentials.find(CredentialDomain(service));
        // A service without a stored credential is no error of its own: an empty string is
        // written, and the return value is whatever WriteMutableString reports. The host has to
        // look at the text to know whether it got a credential.
        return zqapi::WriteMutableString(out, it == credentials.end() ? std::wstring() : it->second);
    });
}

ZQ_API int32_t ZQ_CALL ZqQueryConnectionType(int32_t agent) {
    return CallExport<int32_t>(L"ZqQueryConnectionType", 0, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        return manager == nullptr ? 0 : manager->GetSapManager().GetConnectionType();
    });
}

}  // extern "C"
