// The voice-chat invitations (see IvrHandler.h).
#include "IvrHandler.h"

#include <zqlib/ZqContacts.h>
#include <zqlib/ZqIvr.h>

#include <algorithm>

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/SignalSlot.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/PortraitController.h"

namespace ivr {

namespace {

// The catalog's nickname and service number of a contact; empty when missing.
void ReadCatalog(int32_t agent, int32_t contact, std::wstring* nickname, std::wstring* serviceNo) {
    // The record belongs to the core until ZqFreeContactCatalog, so both strings are copied out
    // before the call at the end. Either output may be null when the caller wants just the other
    // one.
    _ZqContactCatalog* record = ZqQueryContactCatalog(agent, contact);
    if (record == nullptr) return;
    if (nickname && record->nickname) *nickname = record->nickname;
    if (serviceNo && record->sid) *serviceNo = record->sid;
    ZqFreeContactCatalog(record);
}

// A failed portrait lookup leaves the default portrait, and a contact without a catalog nickname
// comes back with an empty name; the caller decides what to show then.
IvrParticipant MakeParticipant(int32_t agent, int32_t contact) {
    IvrParticipant participant;
    participant.contact = contact;
    CPortraitInfo portrait;
    if (CPortraitController::Instance().GetContactPortrait(contact, &portrait)) participant.portrait = portrait.image;
    ReadCatalog(agent, contact, &participant.name, nullptr);
    return participant;
}

// The completion's context: the IVR conversation in the high word, the contact in the low one.
intptr_t PackContext(int32_t conversation, int32_t contact) {
    // Both halves pass through uint32_t first, because a negative contact would otherwise be
    // sign-extended over the conversation. Conversation 3 with contact 7 packs to
    // 0x0000000300000007.
    return static_cast<intptr_t>((static_cast<uint64_t>(static_cast<uint32_t>(conversation)) << 32) |
                                 static_cast<uint32_t>(contact));
}

// The context carries two ids and no window pointer, so a window that ended while the request was
// running is simply not found by OnContactInfo.
void ZQ_CALL OnContactInfoDone(_ZqAsyncArgs args) {
    const auto packed = static_cast<uint64_t>(args.context);
    CIvrHandler::Instance().OnContactInfo(static_cast<int32_t>(packed >> 32), static_cast<int32_t>(packed & 0xFFFFFFFF));
}

}  // namespace

// ---- CIvrFrmImpl

void CIvrFrmImpl::ShowInvitation(int32_t conversation, const std::wstring& callingNumber,
                                 const std::vector<IvrParticipant>& participants) {
    m_conversation = conversation;
    show_invitation(callingNumber, participants);
}

void CIvrFrmImpl::Discard() {
    // Set before destroy(), so that an on_window_gone raised by the destruction returns early and
    // sends no refusal.
    m_answered = true;
    destroy();
}

void CIvrFrmImpl::on_window_gone() {
    // Closing the window without pressing a button counts as a refusal. After Answer or Discard
    // the flag is already set and nothing more is sent.
    if (m_answered) return;
    m_answered = true;
    m_owner->Refuse(m_conversation);
}

// The flag is set before the owner is called, so one window gives one answer. Accept and Refuse
// both end in Retire, which moves the handler's reference into m_retired; that reference keeps
// this object alive for the destroy() that follows.
void CIvrFrmImpl::Answer(bool accept) {
    if (m_answered) return;
    if (window()) ShowWindow(window()->get_hwnd(), SW_HIDE);
    m_answered = true;
    if (accept) m_owner->Accept(m_conversation);
    else m_owner->Refuse(m_conversation);
    destroy();
}

void CIvrFrmImpl::open_information(int32_t contact) {
    UiModules::Contacts().ShowPersonalInfo(contact != 0 ? contact : inviter());
}

// ---- CIvrHandler

CIvrHandler& CIvrHandler::Instance() {
    static CIvrHandler handler;
    return handler;
}

CIvrHandler::~CIvrHandler() { Clear(); }

void CIvrHandler::Clear() {
    // Taken out first: a window's end reaches the map while they are destroyed.
    std::map<int32_t, std::shared_ptr<CIvrFrmImpl>> windows;
    windows.swap(m_windows);
    // Discard leaves the core's conversations as they are; neither an accept nor a close is sent
    // for them.
    for (auto& [conversation, window] : windows) window->Discard();
    m_retired.clear();
}

CIvrFrmImpl* CIvrHandler::FindWindow(int32_t conversation) const {
    const auto found = m_windows.find(conversation);
    return found == m_windows.end() ? nullptr : found->second.get();
}

// A second call for the same conversation finds nothing and returns. The reference is added to
// m_retired before the map entry is erased, so the window's count never drops to zero here. One
// timer serves all windows retired before it fires, and m_releaseTimer is 0 when none is pending.
void CIvrHandler::Retire(int32_t conversation) {
    const auto found = m_windows.find(conversation);
    if (found == m_windows.end()) return;
    m_retired.push_back(found->second);
    m_windows.erase(found);
    if (m_releaseTimer == 0)
        m_releaseTimer = StartOneShotTimer(0, [this] {
            m_releaseTimer = 0;
            m_retired.clear();
        });
}

void CIvrHandler::Accept(int32_t conversation) {
    const int32_t result = ZqAcceptIvrInvite(Util::CoreCurrentAgent(), conversation);
    ZQLOG_TRACE(L"ZqAcceptIvrInvite(%d) = %d", conversation, result);
    Retire(conversation);
}

void CIvrHandler::Refuse(int32_t conversation) {
    const int32_t result = ZqCloseIvrConversation(Util::CoreCurrentAgent(), conversation);
    ZQLOG_TRACE(L"ZqCloseIvrConversation(%d) = %d", conversation, result);
    Retire(conversation);
}

void CIvrHandler::OnIvrParticipants(int32_t agent, const _ZqIvrParticipantsArgs& args) {
    int32_t inviter = 0;
    if (zq_ivr_conversation_info_st* info = ZqQueryIvrConversationInfo(agent, args.conversation)) {
        // The inviter is taken from the first dialog of the conversation; 0 stands for not found
        // and ends the event without a window.
        if (info->count > 0 && info->dialogs) inviter = info->dialogs[0].contact;
        ZqFreeIvrConversationInfo(info);
    }
    if (inviter == 0) {
        ZQLOG_ERROR(L"IVR conversation %d has no inviter", args.conversation);
        return;
    }
    std::wstring inviterNumber;
    std::vector<IvrParticipant> participants{MakeParticipant(agent, inviter)};
    ReadCatalog(agent, inviter, nullptr, &inviterNumber);
    const std::wstring callingNumber =
        CConfigManager::Instance().GetString(kSection, kServiceNumberKey, L"") + inviterNumber;
    // A null array counts as empty, and the clamp bounds the reads below: a count of -1 gives 0
    // and 100 gives 64.
    const int32_t count = args.contactIds ? std::clamp(args.count, 0, kMaxParticipants) : 0;
    std::vector<int32_t> unnamed;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t contact = args.contactIds[i];
        // The inviter already heads the list and must not appear twice.
        if (contact == inviter || contact == 0) continue;
        IvrParticipant participant = MakeParticipant(agent, contact);
        if (participant.name.empty()) {
            // The placeholder is shown until the contact's information arrives; the contact is
            // remembered for the request at the end.
            participant.name = L"陌生人";
            unnamed.push_back(contact);
        }
        participants.push_back(std::move(participant));
    }
    // A repeated event for the same conversation reuses its window. For a new one, operator[]
    // makes an empty slot, which has to be erased again if the window cannot be built; the
    // reference is dead after that erase.
    std::shared_ptr<CIvrFrmImpl>& window = m_windows[args.conversation];
    if (!window) {
        window = std::make_shared<CIvrFrmImpl>(this);
        const std::wstring theme = Util::GetInstallPath() + L"/theme/";
        if (!window->create(theme, Util::ResolveInstallPath(L"theme/config/ivr/ivr.xml"))) {
            ZQLOG_ERROR(L"The voice-chat window cannot be built");
            m_windows.erase(args.conversation);
            return;
        }
    }
    window->ShowInvitation(args.conversation, callingNumber, participants);
    // Requested after the window is in the map and filled, because the completion looks it up by
    // conversation and replaces a name already shown.
    for (int32_t contact : unnamed)
        ZqGetContactInfo(_ZqAsyncArgs{agent, PackContext(args.conversation, contact), 0}, contact, &OnContactInfoDone);
}

void CIvrHandler::OnContactInfo(int32_t conversation, int32_t contact) {
    CIvrFrmImpl* window = FindWindow(conversation);
    if (window == nullptr) return;
    std::wstring nickname;
    ReadCatalog(Util::CoreCurrentAgent(), contact, &nickname, nullptr);
    if (!nickname.empty()) window->SetName(contact, nickname);
}

void CIvrHandler::OnIvrDialogChanged(int32_t agent, const _ZqIvrDialogArgs& args) {
    std::wstring text;
    switch (args.state) {
    case 2: text = L"对方接受邀请"; break;
    case 3:
        // The nickname becomes the start of the text; if the catalog has none, the suffix stands
        // alone.
        ReadCatalog(agent, args.contactId, &text, nullptr);
        text += L"已经取消了对话邀请";
        break;
    case 4: text = L"谢绝邀请"; break;
    case 5: text = L"邀请超时"; break;
    default: text = L"未知错误"; break;
    }
    // The event names a dialog while windows are kept by conversation, hence the mapping. An event
    // for a window already answered or closed is dropped.
    if (CIvrFrmImpl* window = FindWindow(ZqOwnerIvrConversation(agent, args.dialog)))
        window->SetStateText(args.contactId, text);
}

}  // namespace ivr
