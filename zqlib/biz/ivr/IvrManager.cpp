/*
 * Runs voice-chat invitations in both directions as dialogs, grouped into numbered conversations
 * in m_conversations. Going out, OpenIvrConversation invites contacts, OnInviteResponse moves each
 * dialog on from Pending, and StartIvr names the accepted ones to the service and drops the
 * conversation. Coming in, OnRequest passes an invitation to OnIvrInvite, which refuses it,
 * accepts it or lets it ring on a shared timer until AcceptIvrInvite, CloseIvrConversation or the
 * inviter's cancel takes it out of the map. Initialize has to run first, since it sets the timers
 * and connects the request signal; Teardown undoes both.
 */
#include "zqlib/biz/ivr/IvrManager.h"

#include <algorithm>
#include <cwchar>

#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/protocol/qlp/QlpMessage.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

// Explicit instantiation: the base template's members for this pair of classes are generated in
// this translation unit.
template class biz_manager_base<CIvrManager, CIvrManagerImpl>;

using zqprotocol::qlp::CQlpCallIdHeader;
using zqprotocol::qlp::CQlpEventHeader;
using zqprotocol::qlp::CQlpRequest;
using zqprotocol::qlp::CQlpToHeader;
using zqprotocol::qlp::TUplinkQlpPackage;

namespace {

// A request without the header gives 0, so callers need no null check.
int32_t CallIdOf(const CQlpRequest& request) {
    const auto header = request.GetCallIdHeader();
    return header ? header->number : 0;
}

std::wstring FromOf(const CQlpRequest& request) {
    const auto header = request.GetFromHeader();
    return header ? header->GetValueText() : std::wstring();
}

}  // namespace

// The dialog starts with a placeholder request, so the pointer is set from the start; SendInvite
// or OnIvrInvite replaces it with the real one.
CIvrDialog::CIvrDialog(int32_t conversationId, const CContactPtr& participant)
    : conversationId(conversationId), participant(participant), request(std::make_shared<CQlpRequest>(L"I")) {}

// Teardown may have run already: a second run finds the map empty and the timer number 0.
CIvrManagerImpl::~CIvrManagerImpl() { Teardown(); }

void CIvrManagerImpl::Initialize() {
    m_timers = &m_owner->GetAccountManager()->GetTimers();
    m_requestLink = m_owner->GetAccountManager()->GetSapManager().OnRequest.connect(
        m_owner->Guard([this](const zqprotocol::qlp::TDownlinkQlpPackage& package) { OnRequest(package); }));
    // Numbers are incremented before use, so the first conversation is 1 and 0 stays free to mean
    // none in OwnerIvrConversation.
    m_lastConversationId = 0;
    m_ringingTimer = 0;
}

// The signal is cut first, so no request can add a conversation behind the clearing. The other
// sides are told nothing: pending dialogs are dropped without a cancel or an answer.
void CIvrManagerImpl::Teardown() {
    m_requestLink.disconnect();
    m_conversations.clear();
    if (m_timers && m_ringingTimer != 0) m_timers->RemoveTimer(m_ringingTimer);
    m_ringingTimer = 0;
}

// Builds a request only to read the Call-ID that the manager gave it; the request itself is not
// sent.
int32_t CIvrManagerImpl::NextCallId() {
    const auto request = m_owner->GetAccountManager()->GetSapManager().CreateRequest(L"I");
    return CallIdOf(*request);
}

bool CIvrManagerImpl::IsQualified(const CContact& contact) const {
    const int32_t kind = contact.GetKind();
    return contact.m_basicServiceStatus != 0 && contact.m_relationStatus == 1 && kind != CContact::KindChatFriend &&
           kind != CContact::KindStranger && contact.GetPresence().GetBasicValue() != 0;
}

// The contact's own setting wins unless it is absent or -1, which defers to the user's global one:
// a contact at -1 under a global 2 gives 2. The global value is returned as it is, so the result
// can still be -1, which OnIvrInvite refuses.
int32_t CIvrManagerImpl::GetIvrPermission(const CContact& contact) const {
    CAccountManager& manager = *m_owner->GetAccountManager();
    const auto permission = manager.GetContactManager().GetContactPermission(contact);
    if (permission && permission->ivr != -1) return permission->ivr;
    return manager.GetUserManager().GetGlobalPermission().ivr;
}

// Writes one a=user line for each qualified contact, the form ScanSdpUsers reads back. The
// s=VoiceChat line is what OnRequest recognises an invitation by, and it must not be accompanied
// by m=message.
std::wstring CIvrManagerImpl::BuildSdp(const std::vector<CContactPtr>& contacts) const {
    std::wstring sdp = L"v=0\r\no=-0 0 IN IP4 127.0.0.1:7554\r\ns=VoiceChat\r\nt=0 0\r\n";
    for (const CContactPtr& contact : contacts) {
        if (contact && IsQualified(*contact)) sdp += L"a=user:" + contact->Uri().GetText() + L"\r\n";
    }
    return sdp + L"m=ivr 7554 sip " + m_owner->GetAccountManager()->GetUserManager().GetUser()->Uri().GetText();
}

// Null, unqualified, blocked and repeated contacts are left out. The number is returned even when
// nobody remains; the conversation then exists with no dialogs, and StartIvr returns false for it.
int32_t CIvrManagerImpl::OpenIvrConversation(const std::vector<CContactPtr>& contacts) {
    const int32_t id = ++m_lastConversationId;
    CContactCollection& collection = m_owner->GetAccountManager()->GetContactManager().GetCollection();
    std::vector<CIvrDialogPtr> dialogs;
    for (const CContactPtr& contact : contacts) {
        if (!contact || !IsQualified(*contact) || collection.IsBlocked(*contact)) continue;
        const bool repeated = std::any_of(dialogs.begin(), dialogs.end(), [&](const CIvrDialogPtr& d) {
            return d->participant->Uri().GetText() == contact->Uri().GetText();
        });
        if (repeated) continue;
        auto dialog = std::make_shared<CIvrDialog>(id, contact);
        dialog->state = CIvrDialog::Pending;
        dialog->outgoing = true;
        // An outgoing dialog uses one number for both fields, while an incoming one keeps its
        // local id apart from the inviter's Call-ID.
        dialog->id = dialog->callId = NextCallId();
        dialogs.push_back(dialog);
    }
    // Stored before the first invitation goes out, so an answer finds its dialog already in the
    // map.
    m_conversations[id] = dialogs;
    const std::wstring sdp = BuildSdp(contacts);
    for (const CIvrDialogPtr& dialog : dialogs) SendInvite(dialog, sdp);
    return id;
}

void CIvrManagerImpl::SendInvite(const CIvrDialogPtr& dialog, const std::wstring& sdp) {
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    auto request = sap.CreateDialogRequest(L"I", dialog->callId, 1);
    request->AddHeader(new CQlpToHeader(dialog->participant->Uri().GetText()));
    request->AddHeader(new CQlpCallIdHeader(dialog->callId));
    request->body = sdp;
    dialog->request = request;
    // The handler holds the dialog itself, not its conversation, so an answer that comes after the
    // conversation was erased still has a live dialog to work on.
    sap.SendRequest(request, [this, dialog](const TUplinkQlpPackage& package) { OnInviteResponse(package, dialog); });
    if (dialog->state != CIvrDialog::Pending) SetState(dialog, CIvrDialog::Pending, true);
}

// A code from 100 to 199 is only progress and leaves the state alone, 200 accepts, and anything
// else ends the dialog, including a package that brings no response. So 180 followed by 200 goes
// from Pending straight to Accepted, while 486 gives Ended.
void CIvrManagerImpl::OnInviteResponse(const TUplinkQlpPackage& package, const CIvrDialogPtr& dialog) {
    if (package.kind == TUplinkQlpPackage::Receive && package.response) {
        const int code = package.response->code;
        if (code >= 100 && code <= 199) return;
        if (code == 200) {
            SendDialogRequest(dialog, L"A");
            if (dialog->state != CIvrDialog::Accepted) SetState(dialog, CIvrDialog::Accepted, true);
            return;
        }
    }
    if (dialog->state != CIvrDialog::Ended) SetState(dialog, CIvrDialog::Ended, true);
}

// Reuses the invitation's Call-ID, by which the receiver can match the request to its dialog as
// OnIvrCancel does here. The empty handler means that the answer is not followed.
void CIvrManagerImpl::SendDialogRequest(const CIvrDialogPtr& dialog, const wchar_t* method) {
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    auto request = sap.CreateDialogRequest(method, dialog->callId, 1);
    request->AddHeader(new CQlpToHeader(dialog->participant->Uri().GetText()));
    sap.SendRequest(request, {});
}

// The response is built from the stored request, so the dialog must be an incoming one, whose
// request is the one received.
void CIvrManagerImpl::Respond(const CIvrDialogPtr& dialog, int code, const wchar_t* reason) {
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    sap.SendResponse(CSapManager::CreateResponse(*dialog->request, code, reason));
}

// The state is stored before the signal, so listeners read the new value.
void CIvrManagerImpl::SetState(const CIvrDialogPtr& dialog, int32_t state, bool signal) {
    dialog->state = state;
    if (signal) dialogChangedSignal(dialog);
}

// Returns whether an accepted participant was listed. For a known conversation the request is sent
// and the entry erased even when the result is false, so a second call with the same number finds
// nothing.
bool CIvrManagerImpl::StartIvr(int32_t conversationId) {
    const auto it = m_conversations.find(conversationId);
    if (it == m_conversations.end()) return false;
    const _ZqDateTime now = zqsys::GetLocalTime();
    wchar_t begin[96];
    // The parts are not padded: seven minutes and two seconds past nine reads 9:7:2. Six 32-bit
    // numbers of at most 11 characters, five separators and the terminator need 72 places, so the
    // buffer suffices.
    std::swprintf(begin, std::size(begin), L"%d-%d-%d %d:%d:%d", now.year, now.month, now.day, now.hour, now.minute,
                  now.second);
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    auto request = sap.CreateDialogRequest(L"S", NextCallId(), 1);
    request->AddHeader(new CQlpEventHeader(L"StartVoiceChat"));
    bool any = false;
    {
        // The block ends the writer, which works on request->body, before the request is sent.
        zqsys::xml::CXmlTextWriter writer(request->body);
        writer.WriteStartElement(L"args");
        writer.WriteStartElement(L"voice-chat");
        writer.WriteAttributeString(L"begin-date", begin);
        writer.WriteEndElement();
        writer.WriteStartElement(L"users");
        for (const CIvrDialogPtr& dialog : it->second) {
            if (dialog->state != CIvrDialog::Accepted) continue;
            const CContact& contact = *dialog->participant;
            writer.WriteStartElement(L"user");
            writer.WriteAttributeString(L"sid",
                                        contact.Uri().IsPlainTel() ? contact.GetMobileNo() : contact.Uri().GetNumber());
            writer.WriteEndElement();
            any = true;
        }
        writer.WriteEndElement();
        writer.WriteEndElement();
    }
    sap.SendRequest(request, {});
    m_conversations.erase(it);
    return any;
}

void CIvrManagerImpl::AcceptIvrInvite(int32_t conversationId) {
    const auto it = m_conversations.find(conversationId);
    if (it == m_conversations.end()) return;
    // The copy keeps the dialogs alive past the erase. With the entry gone, neither the ringing
    // timer nor a later cancel reaches them.
    const std::vector<CIvrDialogPtr> dialogs = it->second;
    m_conversations.erase(it);
    for (const CIvrDialogPtr& dialog : dialogs) {
        // Only invitations received and still pending are answered: an outgoing dialog has no request of the
        // service to answer.
        if (dialog->outgoing || dialog->state != CIvrDialog::Pending) continue;
        dialog->state = CIvrDialog::Accepted;
        Respond(dialog, 200, L"OK");
    }
}

// Only pending dialogs are told: an outgoing one gets a cancel, an incoming one a 504 answer.
// Accepted ones are dropped without a message, and no state signal is raised.
void CIvrManagerImpl::CloseIvrConversation(int32_t conversationId) {
    const auto it = m_conversations.find(conversationId);
    if (it == m_conversations.end()) return;
    const std::vector<CIvrDialogPtr> dialogs = it->second;
    m_conversations.erase(it);
    for (const CIvrDialogPtr& dialog : dialogs) {
        if (dialog->state != CIvrDialog::Pending) continue;
        CancelIvr(dialog);
        dialog->state = CIvrDialog::Ended;
    }
}

// Only sends; the caller sets the state, Ended in CloseIvrConversation and Refused in OnIvrInvite.
void CIvrManagerImpl::CancelIvr(const CIvrDialogPtr& dialog) {
    if (!dialog) return;
    if (dialog->outgoing) {
        SendDialogRequest(dialog, L"C");
    } else {
        Respond(dialog, 504, L"Server Time-out");
    }
}

// Searches by the local id, not the Call-ID. Dialogs of erased conversations are no longer found.
CIvrDialogPtr CIvrManagerImpl::FindIvrDialog(int32_t id) const {
    for (const auto& [conversation, dialogs] : m_conversations) {
        for (const CIvrDialogPtr& dialog : dialogs) {
            if (dialog->id == id) return dialog;
        }
    }
    return nullptr;
}

int32_t CIvrManagerImpl::OwnerIvrConversation(const CIvrDialogPtr& dialog) const {
    for (const auto& [conversation, dialogs] : m_conversations) {
        if (std::find(dialogs.begin(), dialogs.end(), dialog) != dialogs.end()) return conversation;
    }
    return 0;
}

// Returns a copy of the list, so later erasures do not disturb the caller, but the dialogs in it
// are shared. An unknown number looks the same as a conversation without dialogs.
std::vector<CIvrDialogPtr> CIvrManagerImpl::GetConversation(int32_t conversationId) const {
    const auto it = m_conversations.find(conversationId);
    return it == m_conversations.end() ? std::vector<CIvrDialogPtr>() : it->second;
}

void CIvrManagerImpl::OnRequest(const zqprotocol::qlp::TDownlinkQlpPackage& package) {
    const auto& request = package.request;
    if (!request) return;
    // An INVITE that also offers a message session belongs to the conversations, so no INVITE gets two answers.
    if (request->GetMethod() == L"I" && request->body.find(L"s=VoiceChat") != std::wstring::npos &&
        request->body.find(L"m=message") == std::wstring::npos) {
        OnIvrInvite(request);
    } else if (request->GetMethod() == L"C") {
        OnIvrCancel(*request);
    }
}

// Takes the text after each mark up to the line's end, or to the body's end when no line break
// follows. The limit counts the addresses kept, so those that fail to parse use up no place.
std::vector<std::wstring> CIvrManagerImpl::ScanSdpUsers(const std::wstring& body, size_t limit) {
    static const std::wstring kMark = L"a=user:";
    std::vector<std::wstring> uris;
    for (size_t at = body.find(kMark); at != std::wstring::npos && uris.size() < limit; at = body.find(kMark, at)) {
        at += kMark.size();
        const size_t end = body.find(L"\r\n", at);
        std::wstring text = body.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
        zqsys::TrimString(text, L" \t");
        // Only addresses that parse are kept.
        if (COvtUri().Assign(text)) uris.push_back(text);
        if (end == std::wstring::npos) break;  // the scan ends at the body's end
    }
    return uris;
}

std::vector<CContactPtr> CIvrManagerImpl::ParseSdpUsers(const std::wstring& body) {
    std::vector<CContactPtr> users;
    CAccountManager& manager = *m_owner->GetAccountManager();
    const std::wstring& self = manager.GetUserManager().GetUser()->Uri().GetText();
    CContactCollection& collection = manager.GetContactManager().GetCollection();
    // The limit bounds how many contacts one invitation can look up or create. The user's own
    // address is skipped only afterwards, so it takes one of the places.
    for (const std::wstring& uri : ScanSdpUsers(body, kMaxSdpUsers)) {
        if (uri == self) continue;
        if (CContactPtr contact = collection.FindOrCreateContact(uri)) users.push_back(contact);
    }
    return users;
}

void CIvrManagerImpl::OnIvrInvite(const std::shared_ptr<CQlpRequest>& request) {
    std::vector<CContactPtr> participants = ParseSdpUsers(request->body);
    CAccountManager& manager = *m_owner->GetAccountManager();
    CContactCollection& collection = manager.GetContactManager().GetCollection();
    const std::wstring from = FromOf(*request);
    // The address is parsed first, so no contact is looked up or created for a From text that is
    // not one. Without an inviter the invitation is logged and gets no answer.
    const CContactPtr inviter = COvtUri().Assign(from) ? collection.FindOrCreateContact(from) : nullptr;
    if (!inviter) {
        zqsys::LogBizError3(L"Biz.CIvrManagerImpl", L"得到邀请人的信息出错", L"");
        return;
    }
    participants.insert(participants.begin(), inviter);
    const int32_t conversationId = ++m_lastConversationId;
    auto dialog = std::make_shared<CIvrDialog>(conversationId, inviter);
    dialog->state = CIvrDialog::Pending;
    dialog->outgoing = false;
    // The inviter chose the Call-ID, so the dialog gets a number of its own for FindIvrDialog.
    dialog->id = NextCallId();
    dialog->callId = CallIdOf(*request);
    dialog->from = from;
    dialog->request = request;

    const int32_t value = GetIvrPermission(*inviter);
    const bool buddy = inviter->GetKind() == CContact::KindBuddy;
    enum { Refuse, Accept, Ring } outcome = Ring;
    // Blocked inviters and those failing the carrier check are refused whatever the permission.
    // Otherwise -1 and 0 refuse everyone and 1 accepts everyone; 2 accepts buddies and rings for
    // others; 3 accepts buddies and refuses others; 5 rings for buddies and refuses others. A
    // value not tested here, such as 4, rings.
    if (collection.IsBlocked(*inviter) || value == -1 || value == 0 || ((value == 3 || value == 5) && !buddy) ||
        !IsKrvnCarrier(*inviter)) {
        outcome = Refuse;
    } else if (value == 1 || ((value == 2 || value == 3) && buddy)) {
        outcome = Accept;
    }
    // A refused dialog is answered but neither stored nor signalled, so its conversation number is
    // simply skipped.
    if (outcome == Refuse) {
        dialog->state = CIvrDialog::Refused;
        CancelIvr(dialog);
        return;
    }
    if (outcome == Accept) {
        dialog->state = CIvrDialog::Accepted;
        Respond(dialog, 200, L"OK");
    } else {
        StartRingingTimer();
    }
    // Stored before the signal, so a listener can already pass the number to GetConversation or
    // AcceptIvrInvite.
    m_conversations[conversationId] = {dialog};
    participantsSignal(conversationId, participants);
}

void CIvrManagerImpl::OnIvrCancel(const CQlpRequest& request) {
    // Only the incoming dialog of that INVITE (same Call-ID and From) ends.
    const int32_t callId = CallIdOf(request);
    const std::wstring from = FromOf(request);
    for (auto it = m_conversations.begin(); it != m_conversations.end(); ++it) {
        for (const CIvrDialogPtr& dialog : it->second) {
            if (dialog->outgoing || dialog->callId != callId || dialog->from != from) continue;
            // The loop's reference points into the list that the erase destroys, so the dialog is
            // held separately for the signal. The whole entry can go because an incoming
            // conversation has exactly one dialog.
            const CIvrDialogPtr held = dialog;
            m_conversations.erase(it);
            SetState(held, CIvrDialog::Ended, true);
            return;
        }
    }
}

// One timer serves all ringing invitations; a call while it runs changes nothing.
void CIvrManagerImpl::StartRingingTimer() {
    if (m_ringingTimer != 0 || !m_timers) return;
    m_ringingTimer = m_timers->AddTimer(m_owner->Guard([this] { OnRingingTimer(); }), kRingingIntervalUs, true);
}

// Sends 180 again for each incoming dialog still pending. When none is left the timer is removed
// and its number set to 0, without which StartRingingTimer would add no timer for the next
// invitation.
void CIvrManagerImpl::OnRingingTimer() {
    bool ringing = false;
    for (const auto& [conversation, dialogs] : m_conversations) {
        for (const CIvrDialogPtr& dialog : dialogs) {
            if (dialog->outgoing || dialog->state != CIvrDialog::Pending) continue;
            Respond(dialog, 180, L"Ringing");
            ringing = true;
        }
    }
    if (!ringing && m_ringingTimer != 0) {
        m_timers->RemoveTimer(m_ringingTimer);
        m_ringingTimer = 0;
    }
}

}  // namespace zqbiz
