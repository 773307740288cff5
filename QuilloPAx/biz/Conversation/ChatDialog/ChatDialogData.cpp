/*
 * Loads the records of the current contact and of the user from the core, copies them into members
 * and pushes names, levels, portraits and info lines into the chat page. InitData is the entry
 * point: it reads the user, then the contact, then decides on input locks and SMS mode and ends
 * with the notices. Later changes to the user, the contact or a participant refresh the part
 * concerned and rebuild the notices, while a portrait change only replaces the picture. Core
 * records are freed here, so their text is copied out first. Without a page, the page updates are
 * skipped.
 */
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogData.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialog.h"

#include <zqlib/ZqContacts.h>
#include <zqlib/ZqLogon.h>

namespace Biz {
namespace {

int32_t Agent() { return Util::CoreCurrentAgent(); }

const int32_t kDefaultPortrait = 17005;

std::shared_ptr<CImage> DefaultPortrait() {
    ResourcesCtrl::IImages* images = GetImages();
    return images ? images->GetImage(kDefaultPortrait) : nullptr;
}

std::vector<HICON> LevelIcons(int level) {
    std::vector<HICON> icons;
    if (ResourcesCtrl::IImages* images = GetImages()) images->GetLevelIcons(level, icons);
    return icons;
}

// Building a std::wstring from a null pointer is undefined, so record fields that may be null pass
// through here and become empty strings.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

}  // namespace

void ZQ_CALL OnGetContactInfoCallBack(_ZqAsyncArgs args) {
    if (args.result != 30032404) ZQLOG_ERROR(L"No Find Contact Info:%d", static_cast<int32_t>(args.context));
}

std::wstring GetContactServiceNo(int32_t contact) {
    if (contact == 0) return {};
    _ZqContactCatalog* record = ZqQueryContactCatalog(Agent(), contact);
    if (!record) return {};
    std::wstring serviceNo = Text(record->sid);
    ZqFreeContactCatalog(record);
    return serviceNo;
}

CChatDialogData::CChatDialogData(CChatDialog* dialog, int32_t contact) : m_dialog(dialog), m_contact(contact) {
    ZQLOG_TRACE(L"Create CChatDialogData.");
}

CChatDialogData::~CChatDialogData() {
    ZQLOG_TRACE(L"Destroy CChatDialogData.");
    // Members are destroyed in reverse order of declaration, so without this the participants,
    // their images and their nodes would be gone while portrait connections could still be live.
    m_participantPortraits.clear();
}

// When there is no record, the out strings and the members keep their previous values, so callers
// start with empty strings.
int CChatDialogData::LoadContactInfo(int32_t contact, std::wstring* mobile, std::wstring* serviceNo) {
    if (contact == 0) return -1;
    _ZqContactCatalog* record = ZqQueryContactCatalog(Agent(), contact);
    if (!record) return -1;
    if (mobile) *mobile = Text(record->mobileNo);
    if (serviceNo) *serviceNo = Text(record->sid);
    const int level = record->scoreLevel;
    // Only the current contact's own record sets what the window shows of the contact: a participant's load
    // leaves the current contact's names, flags and mood alone.
    if (contact == m_contact) {
        m_imPossible = true;
        // A contact without a carrier cannot get SMS; with one, both the carrier status and the
        // catalog flag must agree.
        if (record->carrier == 0) {
            m_noCarrier = true;
            m_smsPossible = false;
        } else {
            m_noCarrier = false;
            m_smsPossible = record->carrierStatus == 0 && record->smsOffline != 0;  // the catalog's SMS-reachable flag
        }
        // Must follow the carrier test because it overrides it: with carrier 0 and a mobile-only
        // contact, m_noCarrier stays true, yet m_smsPossible ends true and m_imPossible false.
        m_mobileOnly = CContactController::Instance().IsMobileOnlyContact(contact);
        if (m_mobileOnly) {
            m_smsPossible = true;
            m_imPossible = false;
        }
        m_mood = Text(record->impresa);
        m_blocked = record->blacklistId != 0;
        m_userId = Text(record->userId);
        m_presence = record->presence;
        m_presenceDesc = Text(record->presenceDesc);
        // The first non-empty candidate wins: a null localName, an empty nickname and a sid of
        // "123" give the name "123". If all four are empty, the earlier name stays.
        for (const wchar_t* name : {record->localName, record->nickname, record->sid, record->mobileNo})
            if (name && *name) {
                m_contactName = name;
                break;
            }
    }
    ZqFreeContactCatalog(record);
    return level;
}

// Takes the user's name by the same first-non-empty rule, and only ever lowers m_smsPossible,
// never raises it. The name is settled before the page calls because it goes along with the
// portrait.
void CChatDialogData::InitLocalInfo(bool withPortrait) {
    _ZqPersonalInfo* info = ZqQueryPersonalInfo(Agent());
    if (!info) return;
    for (const wchar_t* name : {info->nickname, info->sid, info->mobileNo})
        if (name && *name) {
            m_ownName = name;
            break;
        }
    if (info->carrier == 0) {
        m_ownSmsOff = true;
        m_smsPossible = false;
    } else {
        m_ownSmsOff = false;
        if (info->carrierStatus != 0) m_smsPossible = false;
    }
    two_person_chat_page* page = m_dialog->GetPage().get();
    if (withPortrait) {
        ZQLOG_TRACE(L"Init Self CallBack");
        CPortraitInfo portrait;
        CPortraitController::Instance().ConnectMyPortrait(
            &portrait, [this](const CPortraitInfo* changed) { OnSelfPortraitChanged(changed ? changed->image : nullptr); },
            m_selfPortrait);
        if (page) page->set_self_portrait(portrait.Usable() ? portrait.image : DefaultPortrait(), m_ownName);
    }
    if (page) page->set_self_level(LevelIcons(info->level));
    ZqFreePersonalInfo(info);
}

// Passes false so that the portrait connection made by InitData is kept and not set up again.
void CChatDialogData::UpdatePersonalInfo() {
    ZQLOG_TRACE(L"Call CallBack, CChatDialogData::RegGCallback");
    InitLocalInfo(false);
    if (m_ownSmsOff) m_dialog->UpdateToolState();
    UpDataTip();
}

// The record is loaded first because the portrait call and the title use the m_contactName and
// m_mood it fills in. It does not change m_contact, so for another key the title would still show
// the current contact.
void CChatDialogData::SetContact(int32_t contact, bool withPortrait) {
    std::wstring mobile, serviceNo;
    const int level = LoadContactInfo(contact, &mobile, &serviceNo);
    if (contact != 0 && CContactController::Instance().IsStranger(contact)) RequestContactInfo(contact);
    m_serviceNo = serviceNo;
    if (withPortrait) GetRemotePortrait();
    m_dialog->UpdateToolState();
    two_person_chat_page* page = m_dialog->GetPage().get();
    if (!page) return;
    // A contact named "Li" with the mood "busy" gives the title "Li - busy"; an empty mood leaves
    // out the dash.
    page->set_title(m_mood.empty() ? m_contactName : m_contactName + L" - " + m_mood);
    page->set_peer_level(LevelIcons(level));
    page->set_first_info_line(mobile.empty() ? L"未公开" : mobile);
    page->set_second_info_line(serviceNo);
}

// The key has to change before the load, since LoadContactInfo updates the names, flags and mood
// only when the key equals m_contact. The page is not touched here.
void CChatDialogData::SetSender(int32_t contact) {
    m_contact = contact;
    std::wstring serviceNo;
    LoadContactInfo(contact, nullptr, &serviceNo);
    m_serviceNo = serviceNo;
}

bool CChatDialogData::InitData() {
    ZQLOG_TRACE(L"InitData");
    InitLocalInfo(true);
    SetContact(m_contact, true);
    _ZqGlobalPermission permission{};
    // The input is locked only when the query succeeds, the contact is a stranger and the
    // permission's contact field is 0; a failed query locks nothing.
    if (ZqQueryGlobalPermission(Agent(), &permission) == 0 && IsStranger() && permission.contact == 0 &&
        m_dialog->GetPage())
        m_dialog->LockInput(true);
    // Blocking one contact locks a two-person chat only; with two or more participants the input
    // stays open.
    if (!IsMultiParty() && m_blocked && m_dialog->GetPage()) m_dialog->LockInput(true);
    if (m_mobileOnly || m_noCarrier || m_ownSmsOff || !m_smsPossible) m_dialog->UpdateToolState();
    if (m_mobileOnly) m_dialog->SetSmsMode(true);
    UpDataTip();
    return true;
}

void CChatDialogData::OnContactDeleted(int32_t) {
    if (m_mobileOnly || m_noCarrier || m_ownSmsOff) m_dialog->UpdateToolState();
    UpDataTip();
}

void CChatDialogData::OnContactInfoChanged(bool isCurrent, const std::shared_ptr<TContactInfo>& participant) {
    if (isCurrent) {
        SetContact(m_contact, false);
        m_dialog->UpdateToolState();
    } else if (participant) {
        ReplaceParticipant(participant);
        RefreshParticipantNode(participant->GetId());
        UpdateParticipantCaption();
    }
    UpDataTip();
}

void CChatDialogData::GetRemotePortrait() {
    ZQLOG_TRACE(L"Init Friend CallBack");
    CPortraitInfo portrait;
    CPortraitController::Instance().ConnectContactPortrait(
        m_contact, &portrait,
        [this](int, const CPortraitInfo* changed) { OnContactPortraitChanged(changed ? changed->image : nullptr); },
        m_peerPortrait);
    if (two_person_chat_page* page = m_dialog->GetPage().get())
        page->set_peer_portrait(portrait.Usable() ? portrait.image : DefaultPortrait(), m_contactName);
}

void CChatDialogData::OnContactPortraitChanged(const std::shared_ptr<CImage>& image) {
    ZQLOG_TRACE(L"Call Friend CallBack");
    // A missing image keeps the picture already shown, unlike the user's own portrait, which falls
    // back to the default.
    if (!image) return;
    if (two_person_chat_page* page = m_dialog->GetPage().get()) page->set_peer_portrait(image, m_contactName);
}

void CChatDialogData::OnSelfPortraitChanged(const std::shared_ptr<CImage>& image) {
    ZQLOG_TRACE(L"Call Self CallBack");
    two_person_chat_page* page = m_dialog->GetPage().get();
    if (!page) return;
    page->set_self_portrait(image && !image->IsNull() ? image : DefaultPortrait(), m_ownName);
}

// The flag is cleared before the call, so a request that fails at once is not repeated by the next
// SetContact. The contact is also passed as the context, which lets the callback log it.
bool CChatDialogData::RequestContactInfo(int32_t contact) {
    if (!m_requestAllowed) return false;
    m_requestAllowed = false;
    const int32_t result = ZqGetContactInfo(_ZqAsyncArgs{Agent(), contact, 0}, contact, &OnGetContactInfoCallBack);
    ZQLOG_TRACE(L"ZqGetContactInfo:contact = %d, result = %d.", contact, result);
    return result == 0;
}

// Needs a reachable presence as well as IM mode and a known contact. Away (100) passes the first
// test; offline (0), which is also the initial value, does not.
bool CChatDialogData::IsOnlineChatPossible() const {
    if (m_presence == kOffline || m_presence == kSmsOnly || m_presence == kInvalid || m_blocked) return false;
    return !m_mobileOnly && !m_smsChosen && !IsStranger();
}

// Tests only the global permission and the page; whether the contact is a stranger is a separate
// question that IsStranger answers.
bool CChatDialogData::IsStrangerChatBanned() const {
    _ZqGlobalPermission permission{};
    return ZqQueryGlobalPermission(Agent(), &permission) == 0 && permission.contact == 0 && m_dialog->GetPage();
}

bool CChatDialogData::IsStranger() const { return CContactController::Instance().IsStranger(m_contact); }

bool CChatDialogData::IsContactState5Or499() const {
    return CContactController::Instance().IsContactState5Or499(m_contact);
}

}  // namespace Biz
