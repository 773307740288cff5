// CChatDialogData: what one chat window knows about the people in it: the current contact (names, service
// number, presence, the flags that choose between IM and SMS, blocked and stranger state), the user's own name
// and SMS capability, and the participants of a multi-party chat with their list nodes and portraits. It turns
// them into the page's title, info lines, portraits and notices (ChatNotices.cpp). Owned by its chat dialog;
// portrait connections are scoped members, so no slot outlives the data. UI thread only.
#pragma once

#include "QuilloPAx/UI/InfoBox.h"

#include <boost/signals2/connection.hpp>
#include <quilloui.h>
#include <zqlib/ZqTypes.h>

#include <atlimage.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TContactInfo;
class CPortraitInfo;

namespace Biz {

class CChatDialog;

class CChatDialogData {
public:
    // Presence values of the core that the chat reads.
    static constexpr int32_t kOffline = 0, kAway = 100, kOnline = 400, kBusy = 600, kSmsOnly = -1, kInvalid = -2;

    CChatDialogData(CChatDialog* dialog, int32_t contact);
    ~CChatDialogData();
    CChatDialogData(const CChatDialogData&) = delete;
    CChatDialogData& operator=(const CChatDialogData&) = delete;

    bool InitData();
    void InitLocalInfo(bool withPortrait);
    void UpdatePersonalInfo();
    // Reads a contact's catalog: the level (-1 when none). Only the contact key's own load changes the current
    // contact's names, flags and mood.
    int LoadContactInfo(int32_t contact, std::wstring* mobile, std::wstring* serviceNo);
    void SetContact(int32_t contact, bool withPortrait);
    void SetSender(int32_t contact);

    const std::wstring& GetOwnName() const { return m_ownName; }
    const std::wstring& GetContactName() const { return m_contactName; }
    const std::wstring& GetUserIdText() const { return m_userId; }
    const std::wstring& GetServiceNo() const { return m_serviceNo; }
    int32_t GetContactKey() const { return m_contact; }
    int32_t GetPresence() const { return m_presence; }
    const std::wstring& GetPresenceDesc() const { return m_presenceDesc; }

    // Notices (ChatNotices.cpp).
    void UpDataTip();
    static void GetPresenceHint(int32_t presence, const std::wstring& description, const std::wstring& name,
                                std::wstring& hint, int& quiet, int ownState);
    // The notices UpDataTip built last, and whether it showed them (tests).
    const std::vector<ParticipantNotice>& LastNotices() const { return m_lastNotices; }
    bool LastNoticeShown() const { return m_lastNoticeShown; }

    void OnContactDeleted(int32_t contact);
    void OnContactInfoChanged(bool isCurrent, const std::shared_ptr<TContactInfo>& participant);
    void GetRemotePortrait();
    void OnContactPortraitChanged(const std::shared_ptr<CImage>& image);
    void OnSelfPortraitChanged(const std::shared_ptr<CImage>& image);
    bool RequestContactInfo(int32_t contact);

    // Participants (ChatParticipants.cpp).
    void AddParticipantNode(const std::shared_ptr<TContactInfo>& participant);
    void OnParticipantPortraitChanged(int32_t contact, const std::shared_ptr<CImage>& image);
    void RefreshParticipantNode(int32_t contact);
    void UpdateParticipantCaption();
    bool ReplaceParticipant(const std::shared_ptr<TContactInfo>& participant);
    void RemoveParticipant(int32_t contact);
    std::wstring GetParticipantName(int32_t contact) const;
    std::vector<std::shared_ptr<TContactInfo>> GetParticipants() const { return m_participants; }
    std::vector<int32_t> GetParticipantKeys() const;
    bool IsMultiParty() const { return m_participants.size() > 1; }
    HTREEITEM ParticipantNode(int32_t contact) const;

    bool IsOnlineChatPossible() const;
    bool IsStrangerChatBanned() const;
    bool IsStranger() const;
    bool IsContactState5Or499() const;

    bool IsSmsLook() const { return m_smsLook; }
    void SetSmsLook(bool on) { m_smsLook = on; }
    bool IsSmsChosen() const { return m_smsChosen; }
    void SetSmsChosen(bool on) { m_smsChosen = on; }
    bool IsBlocked() const { return m_blocked; }
    bool IsMobileOnly() const { return m_mobileOnly; }
    bool HasNoCarrier() const { return m_noCarrier; }
    bool IsOwnSmsOff() const { return m_ownSmsOff; }
    bool IsSmsPossible() const { return m_smsPossible; }
    bool IsImPossible() const { return m_imPossible; }

private:
    std::shared_ptr<CImage> ListImage(const std::shared_ptr<CImage>& portrait);

    CChatDialog* const m_dialog;
    int32_t m_contact;
    std::wstring m_userId;
    bool m_smsLook = false;
    bool m_smsChosen = false;
    std::wstring m_ownName;
    std::wstring m_contactName;
    std::wstring m_mood;
    std::wstring m_serviceNo;
    int32_t m_presence = 0;
    std::wstring m_presenceDesc;
    bool m_blocked = false;
    bool m_requestAllowed = true;
    boost::signals2::scoped_connection m_peerPortrait;
    boost::signals2::scoped_connection m_selfPortrait;
    std::map<int32_t, std::shared_ptr<boost::signals2::scoped_connection>> m_participantPortraits;
    bool m_mobileOnly = false;
    bool m_noCarrier = false;
    bool m_ownSmsOff = false;
    bool m_smsPossible = true;
    bool m_imPossible = true;
    std::vector<std::shared_ptr<TContactInfo>> m_participants;
    std::vector<std::shared_ptr<CImage>> m_participantImages;
    std::map<int32_t, HTREEITEM> m_participantNodes;
    std::vector<ParticipantNotice> m_lastNotices;
    bool m_lastNoticeShown = false;
};

// The completion of the chats' contact-information requests: a failure other than "no such user" is logged.
void ZQ_CALL OnGetContactInfoCallBack(_ZqAsyncArgs args);

// The service number of a contact's catalog record; empty for 0 or no record.
std::wstring GetContactServiceNo(int32_t contact);

}  // namespace Biz
