// Requests that reach the conversations: those of the main connection and those of a dialog's own chat-server
// connection, MESSAGE routing by event, invitations, participant events, BYE and INFO.
#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/contact/ContactWeak.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/conversation/ConversationWeak.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/util/TimeValue.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

using namespace zqprotocol::qlp;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;

namespace {

// Takes the text by value, so lowering it leaves the header's own text unchanged for the handlers
// that read it later.
std::wstring Lower(std::wstring text) {
    zqsys::ToLower(text);
    return text;
}

// Participant events and group lists are bounded: a hostile body cannot make the walk unbounded in effect.
constexpr size_t kMaxMembersPerEvent = 1000;

// A request may carry several K headers, so the walk goes on until one equals ShareContent. The
// match is exact, case included.
bool OffersShareContent(const CQlpRequest& request) {
    for (const auto& header : request.GetHeaders(L"K")) {
        if (HeaderText(header) == L"ShareContent") return true;
    }
    return false;
}

}  // namespace

// Routes a request of the main connection. I, M and O come first because they may arrive before a
// conversation exists; the remaining methods need a known conversation with a current dialog and
// are otherwise dropped without a reply. A method that matches no branch is ignored too.
void CConversationManagerImpl::OnRequest(const TDownlinkQlpPackage& package) {
    if (!package.request) return;
    const Request& request = *package.request;
    const std::wstring& method = request.GetMethod();
    if (method == L"I") {
        // Only an INVITE that offers a message session and names its sender goes further; another
        // kind of session is left without an answer here.
        if (request.body.find(L"m=message") == std::wstring::npos || !request.GetFromHeader()) return;
        // An A header carries a chat server's address and credential, so the dialog gets a
        // connection of its own. Without it the session stays on the main connection and is
        // answered there.
        if (request.GetAuthorizationHeader()) {
            OnChatServerInvite(request);
        } else {
            OnInvite(request);
        }
        return;
    }
    if (method == L"M") {
        DispatchMessageByEvent(request);
        return;
    }
    if (method == L"O") {
        // A file offer belongs to the file-share manager, which answers it; capability and stranger queries are
        // answered by their own handlers.
        if (OffersShareContent(request)) {
            const CImConversationPtr conversation = ConversationOfRequest(request);
            // An offer that fits no open chat ends here without a reply, since the file-share
            // manager needs a dialog to attach the transfer to.
            if (conversation && conversation->GetFirstDialog()) {
                m_owner->GetAccountManager()->GetFileShareManager().HandleShareContent(
                    conversation->GetFirstDialog(), request);
            }
            return;
        }
        OnOptions(request);
        return;
    }
    const CImConversationPtr conversation = ConversationOfRequest(request);
    if (!conversation) return;
    const CImDialogPtr dialog = conversation->GetFirstDialog();
    if (!dialog) return;
    if (method == L"BN" || method == L"N") {
        OnNotify(request, dialog);
    } else if (method == L"B") {
        OnBye(request, dialog);
    } else if (method == L"IN") {
        OnInfo(request, dialog);
    }
}

// Routes a request whose dialog is already known, so there is no look-up by call id or sender. A
// message goes straight to the dialog without the event routing of the main connection, and an
// INVITE has no branch.
void CConversationManagerImpl::OnDialogRequest(const Request& request, const CImDialogPtr& dialog) {
    const std::wstring& method = request.GetMethod();
    if (method == L"M") {
        DoReceiveMessage(request, dialog);
    } else if (method == L"O") {
        // A file offer goes to the file-share manager, which answers it; any other query is a capability query.
        if (OffersShareContent(request)) {
            m_owner->GetAccountManager()->GetFileShareManager().HandleShareContent(dialog, request);
        } else {
            OnCapabilities(dialog, request);
        }
    } else if (method == L"N" || method == L"BN") {
        OnNotify(request, dialog);
    } else if (method == L"B") {
        OnBye(request, dialog);
    } else if (method == L"IN") {
        OnInfo(request, dialog);
    }
}

// Finds a place for a message in three steps: by its event, then in an open conversation, then in
// a new one if the sender's relation to the user allows it. The order matters: the sender checks
// below apply only when no conversation exists yet, so a group's message still reaches its open
// chat.
void CConversationManagerImpl::DispatchMessageByEvent(const Request& request) {
    if (const auto event = request.GetEventHeader()) {
        const std::wstring& value = event->GetValueText();
        // System messages belong to the system-message manager, which takes them (answer included) itself.
        if (value == L"system-message") return;
        if (value == L"DirectSMS") {
            OnDirectSms(request);
            return;
        }
        // Dropped at this point without a reply, and before the look-up, so it never shows up as a
        // chat message.
        if (value == L"SMS2Quillo") return;
    }
    if (const CImConversationPtr conversation = ConversationOfRequest(request)) {
        DoReceiveMessage(request, conversation->GetFirstDialog());
        return;
    }
    const std::wstring from = HeaderText(request.GetFromHeader());
    const COvtUri uri(from);
    CAccountManager& manager = *m_owner->GetAccountManager();
    const int32_t type = uri.GetType();
    // A sender of unknown type, a group, or the user's own address cannot open a conversation by
    // sending a message. The message is dropped without a reply.
    if (type == COvtUri::TypeUnknown || type == COvtUri::TypeSipPG || type == COvtUri::TypeSipTG ||
        from == manager.GetUserManager().GetUser()->Uri().GetText()) {
        return;
    }
    const CContactPtr contact = manager.GetContactManager().GetCollection().FindOrCreateContact(from);
    if (!contact) return;
    const int32_t kind = contact->GetKind();
    // A buddy may open a normal chat, and so may a contact with relation status 1, unless its kind
    // is chat friend or stranger. Those two kinds stay out even with status 1 and must pass the
    // DivoIM check below.
    if (kind == CContact::KindBuddy ||
        (kind != CContact::KindChatFriend && kind != CContact::KindStranger && contact->m_relationStatus == 1)) {
        const CImConversationPtr conversation = CreateConversationWithContact(contact, NextCallId());
        DoReceiveMessage(request, conversation->GetFirstDialog());
        return;
    }
    const auto event = request.GetEventHeader();
    // Any other sender needs the DivoIM event. Without it the message is answered with 200 and
    // then dropped, so the host sees nothing of it.
    if (!event || event->GetValueText() != L"DivoIM") {
        ReplyMain(request, 200, L"OK");
        return;
    }
    // A stranger's DivoIM message opens a stranger conversation.
    if (kind == CContact::KindStranger) manager.GetContactManager().GetImpl()->AddChatFriend(from, {});
    const CImConversationPtr conversation = CreateStrangerConversation(contact);
    if (conversation) DoReceiveMessage(request, conversation->GetFirstDialog());
}

// Handles an SMS that belongs to no dialog. The 200 goes out first, so the request is answered
// even when the sender's address turns out to be unusable and the message is dropped.
void CConversationManagerImpl::OnDirectSms(const Request& request) {
    ReplyMain(request, 200, L"OK");
    // A direct SMS is relayed by the service, so its SO names the sender.
    const std::wstring sender = request.GetSourceHeader() ? HeaderText(request.GetSourceHeader())
                                                          : HeaderText(request.GetFromHeader());
    COvtUri uri;
    if (!uri.Assign(sender)) return;
    const std::wstring number = uri.GetNumber();
    CContactCollection& collection = m_owner->GetAccountManager()->GetContactManager().GetCollection();
    // The search by number comes first, so an SMS from a known contact's phone is shown under that
    // contact. Otherwise a contact is made from the tel address and given the number, which the
    // history step below reads back from it.
    CContactPtr contact = collection.FindContactByMobileNo(number);
    if (!contact) {
        contact = collection.FindOrCreateContact(MakeTelUri(number).GetText());
        if (contact) contact->SetMobileNo(number);
    }
    if (!contact) return;
    CImMessagePtr message = BuildReceivedMessage(request, nullptr, contact);
    message->SetKind(MessageTypeDirectSms);
    GetFacade()->OnMessageReceivedOutside(message, number);
    SaveDirectSmsToHistory(*message, contact->GetMobileNo());
}

void CConversationManagerImpl::SaveDirectSmsToHistory(const CMessage& message, const std::wstring& mobileNo) {
    // Works on a copy because the original was just handed to the host through the signal; the
    // changes for the history must not show there.
    auto copy = std::make_shared<CMessage>(message);
    copy->status = 1;
    copy->time = zqsys::GetTickCountMs().GetCount();
    copy->AddParticipant(m_owner->GetAccountManager()->GetUserManager().GetUser());
    // The id is the MD5 of text, time and a counter raised just before use: text "hi", time 5000
    // and a counter going from 6 to 7 hash "hi5000#7". The counter keeps two equal texts of the
    // same millisecond apart.
    copy->messageId = zqsys::BytesToHex(
        zqsys::Md5(zqsys::WideToUtf8(copy->text) + std::to_string(copy->time) + "#" + std::to_string(++messageCounter)),
        1);
    // The history gets a sender object of its own, so setting the tel address, type and local name
    // here does not alter the contact in the collection. A sender without a display name is stored
    // under the number.
    auto sender = std::make_shared<CContact>();
    sender->SetUri(MakeTelUri(mobileNo).GetText());
    sender->GetParticipantType() = 2;
    sender->SetMobileNo(mobileNo);
    const std::wstring name = message.sender ? message.sender->GetDisplayName() : std::wstring();
    sender->SetLocalName(name.empty() ? mobileNo : name);
    copy->sender = sender;
    SaveMessageToHistory(copy);
}

// Accepts an invitation to a chat server by connecting to it; no response to the INVITE is sent
// from here. A repeated invite id that already has a conversation is ignored, while an empty id
// cannot be compared and always goes on.
void CConversationManagerImpl::OnChatServerInvite(const Request& request) {
    const std::wstring inviteId = HeaderText(request.GetMessageIDHeader());
    if (!inviteId.empty() && FindConversationByInviteId(inviteId)) return;
    const std::wstring from = HeaderText(request.GetFromHeader());
    if (const CImConversationPtr existing = FindDialogByTarget(from)) {
        // An older chat with the same target is closed only if its dialog is idle or a stranger's.
        // One that is being set up or is established stays open beside the new one.
        const CImDialogPtr dialog = existing->GetFirstDialog();
        if (dialog && (dialog->status == DialogIdle || dialog->stranger)) CloseConversation(false, existing);
    }
    std::wstring host, credential;
    uint16_t port = 0;
    // Parsed before the conversation is created, so a header that cannot be read leaves no empty
    // chat in the list.
    if (!ParseAddressCredential(request.GetAuthorizationHeader().get(), host, port, credential)) return;
    const CContactPtr contact =
        m_owner->GetAccountManager()->GetContactManager().GetCollection().FindOrCreateContact(from);
    if (!contact) return;
    const CImConversationPtr conversation = CreateConversationWithContact(contact, NextCallId());
    const CImDialogPtr dialog = conversation->GetFirstDialog();
    // The dialog is filled in and set to setting up before the connection starts, so what follows
    // finds it complete. A message sent in this state is queued. The first USERENTERED event can
    // then move the dialog to established.
    dialog->inviteId = inviteId;
    dialog->peerPresent = 1;
    dialog->memberUris = ParseUserLines(request.body);
    SetDialogStatus(dialog, DialogSettingUp, 0);
    ConnectChatServer(dialog, host, port, credential);
}

// Accepts an invitation on the main connection. The call id is the key to the conversation, so a
// request without one is dropped, as is one whose sender address has no known type.
void CConversationManagerImpl::OnInvite(const Request& request) {
    const std::wstring from = HeaderText(request.GetFromHeader());
    const COvtUri uri(from);
    if (uri.GetType() == COvtUri::TypeUnknown) return;
    const auto callIdHeader = request.GetCallIdHeader();
    if (!callIdHeader) return;
    const int32_t callId = callIdHeader->number;
    CImConversationPtr conversation = FindConversationByCallId(callId);
    CContactCollection& collection = m_owner->GetAccountManager()->GetContactManager().GetCollection();
    CImDialogPtr dialog;
    if (uri.GetType() == COvtUri::TypeSipTG) {
        if (!conversation) {
            conversation = CreateConversationWithContact(collection.FindOrCreateContact(from), callId);
            if (!conversation) return;
        } else {
            const CImDialogPtr current = conversation->GetFirstDialog();
            if (current && !current->targetUri.empty() && current->targetUri != from) {
                // The temporary group's further dialog; the current dialog stays the first one.
                auto further = std::make_shared<CImDialog>(++lastDialogId, conversation);
                conversation->AddDialog(further);
            }
        }
    } else {
        // Unlike a temporary group, which keeps its conversation, a single sender's INVITE with a
        // known call id replaces the old conversation. The new one takes over the same call id.
        if (conversation) RemoveConversation(conversation);
        conversation = CreateConversationWithContact(collection.FindOrCreateContact(from), callId);
        if (!conversation) return;
    }
    dialog = conversation->GetFirstDialog();
    if (!dialog) return;
    dialog->targetUri = from;
    dialog->peerPresent = 1;
    // Must run before the answer, which reads the dialog's rich-text and multiparty fields to
    // choose the K headers it sends back.
    ApplySupportedHeaders(request, *dialog);
    AnswerInvite(request, dialog);
}

// Collects the text after each mark up to the line end; a last line without CRLF runs to the end
// of the body, and an empty value is kept. For "a=user:A", CRLF, "a=user:B" the first value starts
// at 7 and ends at 8, the next mark is found at 10, and its value starts at 17: the result is A
// and B.
std::vector<std::wstring> CConversationManagerImpl::ParseUserLines(const std::wstring& body) {
    std::vector<std::wstring> values;
    static const std::wstring kMark = L"a=user:";
    size_t pos = body.find(kMark);
    while (pos != std::wstring::npos) {
        const size_t begin = pos + kMark.size();
        const size_t end = body.find(L"\r\n", begin);
        values.push_back(body.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin));
        pos = body.find(kMark, begin);
    }
    return values;
}

void CConversationManagerImpl::AnswerInvite(const Request& request, const CImDialogPtr& dialog) {
    auto response = CSapManager::CreateResponse(request, 200, L"OK");
    // Announces one text format only: the HTML fragment if the dialog's rich-text field is 1, else
    // plain text.
    response->AddHeader(new CQlpSupportedHeader(dialog->richText == 1 ? L"text/html-fragment" : L"text/plain"));
    if (dialog->multiparty) response->AddHeader(new CQlpSupportedHeader(L"multiparty"));
    response->body = L" s=session m=message ";
    m_owner->GetAccountManager()->GetSapManager().SendResponse(response);
    // Set only after the 200 was handed over for sending, so handlers of the status change run
    // once the invitation has been answered.
    SetDialogStatus(dialog, DialogEstablished, 0);
}

void CConversationManagerImpl::OnNotify(const Request& request, const CImDialogPtr& dialog) {
    if (!dialog) return;
    const auto event = request.GetEventHeader();
    if (!event) return;
    // Lowered so that the event names below match in any case.
    const std::wstring value = Lower(event->GetValueText());
    // Relay addresses of file transfers belong to the file-share manager.
    const bool participants = value == L"group" || value == L"conversation";
    // A group or conversation event with an A header takes both paths: the file-share manager
    // reads the relay address, and the participant events in the same body are still applied
    // afterwards. A starttransfer event takes the first path only.
    if (value == L"starttransfer" || (participants && request.GetAuthorizationHeader())) {
        m_owner->GetAccountManager()->GetFileShareManager().GetImpl()->OnTcpRelayAddressInfoReceived(dialog, request);
    }
    if (participants) OnParticipantEvents(dialog, request);
}

// Applies the body's events to the dialog in document order. Entries and departures change the
// participant list and raise the matching signal; a BYE event or an emptied list closes the chat
// and ends the walk, so later events do not touch a closed dialog.
void CConversationManagerImpl::OnParticipantEvents(const CImDialogPtr& dialog, const Request& request) {
    const auto document = MessageDocument(request);
    if (!document) return;
    const CXmlElement* root = document->FirstChildElement();
    // The events element may be the root itself or a child of the root; a body with neither is
    // ignored.
    const CXmlElement* events = root && root->GetValue() == L"events" ? root : ChildElement(root, L"events");
    if (!events) return;
    CContactCollection& collection = m_owner->GetAccountManager()->GetContactManager().GetCollection();
    for (const CXmlElement* event = ChildElement(events, L"event"); event;) {
        const wchar_t* typeText = event->Attribute(L"type");
        std::wstring type = typeText ? typeText : L"";
        zqsys::ToUpper(type);
        size_t members = 0;
        if (type == L"USERENTERED" || type == L"USERLEFT") {
            // The limit counts the members looked at in one event, including those without an
            // address, and starts again at 0 for the next event. Members beyond it are skipped.
            for (const CXmlElement* member = ChildElement(event, L"member"); member && members < kMaxMembersPerEvent;
                 ++members) {
                const wchar_t* uriText = member->Attribute(L"uri");
                const CContactPtr contact = uriText ? collection.FindOrCreateContact(uriText) : CContactPtr();
                if (contact && type == L"USERENTERED") {
                    // A participant already in the list is neither added nor reported again. The
                    // status step below still runs, so a repeated entry can also complete a dialog
                    // that is being set up.
                    if (!dialog->HasParticipant(*contact)) {
                        dialog->participants.push_back(contact);
                        GetFacade()->OnParticipantEntered(dialog, contact);
                    }
                    if (dialog->status == DialogSettingUp) SetDialogStatus(dialog, DialogEstablished, 0);
                } else if (contact) {
                    for (auto it = dialog->participants.begin(); it != dialog->participants.end(); ++it) {
                        // Compared by address text rather than by pointer, so a different object
                        // for the same person matches. Erasing invalidates the iterator, hence the
                        // break right after it.
                        if (*it && (*it)->Uri().GetText() == contact->Uri().GetText()) {
                            dialog->participants.erase(it);
                            break;
                        }
                    }
                    // When nobody is left the chat closes and no departure is signalled for the
                    // last participant. The same happens if the list was already empty when the
                    // event came.
                    if (dialog->participants.empty()) {
                        if (const CImConversationPtr conversation = dialog->GetConversation()) {
                            CloseConversation(false, conversation);
                        }
                        return;
                    }
                    GetFacade()->OnParticipantLeft(dialog, contact);
                }
                // The loop headers do not advance, so the next element is found here; a node of
                // that name that is not an element is passed over.
                const CXmlNode* next = member->NextSibling(L"member");
                while (next && !next->ToElement()) next = next->NextSibling(L"member");
                member = next ? next->ToElement() : nullptr;
            }
        } else if (type == L"BYE") {
            if (const CImConversationPtr conversation = dialog->GetConversation()) CloseConversation(false, conversation);
            return;
        }
        const CXmlNode* next = event->NextSibling(L"event");
        while (next && !next->ToElement()) next = next->NextSibling(L"event");
        event = next ? next->ToElement() : nullptr;
    }
}

// Ends the chat at the other side's request. The reply must come before the close, because a reply
// in the dialog can no longer be made once its conversation is gone. The close is forced here,
// unlike the closes caused by participant events.
void CConversationManagerImpl::OnBye(const Request& request, const CImDialogPtr& dialog) {
    if (!dialog) return;
    ReplyInDialog(dialog, request, 200, L"OK");
    if (const CImConversationPtr conversation = dialog->GetConversation()) CloseConversation(true, conversation);
}

}  // namespace zqbiz
