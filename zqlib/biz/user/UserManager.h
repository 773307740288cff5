// CUserManager: the signed-in user of the agent: profile, presence, score, services, capabilities and global
// permissions. The user's data arrives with the registration answer, the service's SyncUserInfoV4 notices, the
// answers to the user's own changes and the per-user cache; all go through ApplyUserInfo, which raises
// user-info-changed with the bits of what changed. Host thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/entity/Permission.h"
#include "zqlib/biz/entity/User.h"
#include "zqlib/protocol/qlp/QlpConnection.h"

namespace zqsys {
namespace xml {
class CXmlElement;
}
}  // namespace zqsys

namespace zqbiz {

class CUserManager;

// Bits of user-info-changed.
enum EUserInfoChanged : uint8_t {
    UserInfoPresence = 0x1,
    UserInfoNickname = 0x2,
    UserInfoImpresa = 0x4,
    UserInfoPcGame = 0x8,
    UserInfoPcMusic = 0x10,
    UserInfoPortrait = 0x20,
};

// Result codes of the user manager's operations.
enum : int32_t {
    SetUserInfoBase = 20012000,  // + status; + 1 not sent or unreadable; + 2 time-out
    WebUserInfoBase = 20011000,  // + status; + 1 unreadable; + 2 time-out
    WebUserInfoNoUrl = 20021001,
    SetPresenceBase = 20042000,  // + status; + 1 not sent; + 2 time-out
};

// What the host asks to change of the profile (the fields read, in the record's order).
struct TPersonalInfoChange {
    int32_t birthday = -1, phone = -1, email = -1, business = -1, ivr = -1, contact = -1, buddy = -1;
    std::wstring uri, nickname, impresa, name;
    int32_t gender = 0, bloodType = 0;
    int16_t birthYear = 0, birthMonth = 0, birthDay = 0;
    uint8_t birthdayValid = 0;
    std::wstring company, companyWebsite, jobTitle, workEmail, workPhone;
    uint8_t saveDivoMsg = 0;
    int32_t smsOnlineSeconds = 0;
    int32_t flags = 0;  // 0x1 profile, 0x2 permissions, 0x4 SMS-online duration
};

// The basic presence of a presence change.
struct TBasicPresence {
    int32_t value = 0;
    std::wstring description;
};

class CUserManagerImpl : public biz_manager_impl_base<CUserManager> {
  public:
    CUserPtr user = std::make_shared<CUser>();
    CGlobalPermission permission;
    int32_t basicCapability = 0;
    int32_t extendedCapability = 0;
    std::map<std::wstring, int32_t> contactCapabilities;
    boost::signals2::scoped_connection requestLink;

    void Initialize();
    void ApplyUserInfo(const zqsys::xml::CXmlElement* userInfo, bool save);
    bool LoadCachedUserInfo();
    void SetPersonalInfo(const TPersonalInfoChange& change, const AsyncCompletion& completion);
    void UpdatePersonalInfoOverWeb(const CUser& values, const AsyncCompletion& completion);
    void SetPresence(const TBasicPresence* basic, const std::vector<TPcGame>* games, const TPcMusic* music,
                     const AsyncCompletion& completion);
    void SetOfflinePresence();
    void ApplyOwnPresence(const zqsys::xml::CXmlElement* entry);
    const CGlobalPermission& GetGlobalPermission();
    int32_t GetContactCapability(const std::wstring& carrier) const;
    void OnRequest(const zqprotocol::qlp::TDownlinkQlpPackage& package);
    void SaveCache();

  private:
    uint8_t ApplyPersonal(const zqsys::xml::CXmlElement* personal);
    void ApplyScore(const zqsys::xml::CXmlElement* score);
    void RememberImpresa(const std::wstring& impresa);
    void RaiseChanged(uint8_t bits, bool log);
    void SendSetUserInfo(const CUser& copy, const AsyncCompletion& completion);
};

class CUserManager : public biz_manager_base<CUserManager, CUserManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    const CUserPtr& GetUser() const { return m_impl->user; }
    void Init() { m_impl->Initialize(); }

    void ApplyUserInfo(const zqsys::xml::CXmlElement* userInfo, bool save) { m_impl->ApplyUserInfo(userInfo, save); }
    bool LoadCachedUserInfo() { return m_impl->LoadCachedUserInfo(); }
    void SetPersonalInfo(const TPersonalInfoChange& change, const AsyncCompletion& completion) {
        m_impl->SetPersonalInfo(change, completion);
    }
    void UpdatePersonalInfoOverWeb(const CUser& values, const AsyncCompletion& completion) {
        m_impl->UpdatePersonalInfoOverWeb(values, completion);
    }
    void SetPresence(const TBasicPresence* basic, const std::vector<TPcGame>* games, const TPcMusic* music,
                     const AsyncCompletion& completion) {
        m_impl->SetPresence(basic, games, music, completion);
    }
    void SetOfflinePresence() { m_impl->SetOfflinePresence(); }
    void ApplyOwnPresence(const zqsys::xml::CXmlElement* entry) { m_impl->ApplyOwnPresence(entry); }
    const CGlobalPermission& GetGlobalPermission() { return m_impl->GetGlobalPermission(); }
    int32_t GetContactCapability(const std::wstring& carrier) const { return m_impl->GetContactCapability(carrier); }
    int32_t GetBasicCapability() const { return m_impl->basicCapability; }
    int32_t GetExtendedCapability() const { return m_impl->extendedCapability; }

    // user-info-changed, with the change bits (EUserInfoChanged).
    boost::signals2::signal<void(uint8_t)> OnUserInfoChanged;
    // The second signal of the same form; raised by later work.
    boost::signals2::signal<void(uint8_t)> OnUserInfoChanged2;
};

}  // namespace zqbiz
