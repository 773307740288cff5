// Multi-party chats: contacts added to a dialog (InviteBuddy on a chat-server session; otherwise a temporary group
// is created or the peer's session upgraded; one AddParticipant per contact once the dialog is a temporary group)
// and the peer's request to upgrade the session.
#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/conversation/ConversationWeak.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using namespace zqprotocol::qlp;

namespace {

// A hostile upgrade request cannot make one dialog invite without bound.
constexpr size_t kMaxUpgradeParticipants = 1000;

// Null contacts are skipped, and an empty list still produces the enclosing list element.
void WriteUriItems(zqsys::xml::CXmlTextWriter& writer, const wchar_t* list, const wchar_t* item,
                   const std::vector<CContactPtr>& contacts) {
    writer.WriteStartElement(list);
    for (const CContactPtr& contact : contacts) {
        if (!contact) continue;
        writer.WriteStartElement(item);
        writer.WriteAttributeString(L"uri", contact->Uri().GetText());
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
}

}  // namespace

// Builds three levels: the root, one list element in it, and one item per contact carrying the
// address in its uri attribute. With args, participants and participant and two contacts, the args
// element holds one participants element with two participant children. The writer fills body in
// place, so it is complete only after the last end element.
std::wstring UriListBody(const wchar_t* root, const wchar_t* list, const wchar_t* item,
                         const std::vector<CContactPtr>& contacts) {
    std::wstring body;
    zqsys::xml::CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(root);
    WriteUriItems(writer, list, item, contacts);
    writer.WriteEndElement();
    return body;
}

// Tests the stored targetUri rather than GetTargetUri, so the answer does not change when a user
// agent is attached. Only the two spellings shown match; a shorter address compares unequal.
bool CConversationManagerImpl::IsTemporaryGroup(const CImDialog& dialog) {
    return dialog.targetUri.compare(0, 6, L"SIP:TG") == 0 || dialog.targetUri.compare(0, 6, L"sip:TG") == 0;
}

// Picks the request by the state of the dialog, with the temporary group tested first because it
// takes one request per contact and does not use invitees.
void CConversationManagerImpl::AddParticipants(const CImDialogPtr& dialog, const std::vector<CContactPtr>& contacts) {
    if (!dialog) return;
    if (IsTemporaryGroup(*dialog)) {
        for (const CContactPtr& contact : contacts) AddParticipant(dialog, contact);
        return;
    }
    // Appended before any request is built, since the bodies are written from the full invitees
    // list. A dialog with invitee A that gains B and C sends A, B and C.
    for (const CContactPtr& contact : contacts) {
        if (contact) dialog->invitees.push_back(contact);
    }
    if (dialog->IsSessionReady()) {
        SendInviteBuddy(dialog);
    } else if (!dialog->participants.empty()) {
        // A present peer is asked to upgrade the running session; otherwise the service is asked
        // for a group. A dialog with neither a ready session nor participants only records the
        // invitees.
        if (dialog->peerPresent) {
            UpgradeSession(dialog);
        } else {
            CreateTemporaryGroup(dialog);
        }
    }
}

// Sends the whole invitees list in one request, without a handler for the answer.
void CConversationManagerImpl::CreateTemporaryGroup(const CImDialogPtr& dialog) {
    RequestPtr request = CreateInDialog(dialog, L"S");
    if (!request) return;
    request->AddHeader(new CQlpEventHeader(L"CreateTemporaryGroup"));
    request->AddHeader(new CQlpSupportedHeader(L"text/html-fragment"));
    request->body = UriListBody(L"args", L"participants", L"participant", dialog->invitees);
    SendInDialog(dialog, request, {});
}

// Contacts that fail the multi-party test are skipped without a report, so one unsuitable contact
// does not stop the others in AddParticipants.
void CConversationManagerImpl::AddParticipant(const CImDialogPtr& dialog, const CContactPtr& contact) {
    if (!dialog || !contact || !IsMultipartyCapableContact(*contact)) return;
    RequestPtr request = CreateInDialog(dialog, L"IN");
    if (!request) return;
    // Read once so the To header and the temporary-group element name the same address.
    const std::wstring target = dialog->GetTargetUri();
    try {
        request->AddHeader(new CQlpToHeader(target));
    } catch (const std::invalid_argument&) {
        // An address the header rejects ends the attempt with nothing sent; the sequence number
        // taken by CreateInDialog stays used.
        return;
    }
    request->AddHeader(new CQlpEventHeader(L"AddParticipant"));
    std::wstring body;
    zqsys::xml::CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"args");
    writer.WriteStartElement(L"temporary-group");
    writer.WriteAttributeString(L"uri", target);
    writer.WriteStartElement(L"participant");
    writer.WriteAttributeString(L"uri", contact->Uri().GetText());
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();
    request->body = body;
    SendInDialog(dialog, request, {});
}

// Addressed to the peer, unlike CreateTemporaryGroup, which sets no To header. A rejected address
// means nothing is sent.
void CConversationManagerImpl::UpgradeSession(const CImDialogPtr& dialog) {
    RequestPtr request = CreateInDialog(dialog, L"IN");
    if (!request) return;
    try {
        request->AddHeader(new CQlpToHeader(dialog->GetTargetUri()));
    } catch (const std::invalid_argument&) {
        return;
    }
    request->body = UriListBody(L"upgrade-session", L"participants", L"participant", dialog->invitees);
    SendInDialog(dialog, request, {});
}

// The peer's list is turned into contacts and goes through AddParticipants like a local
// invitation. A dialog that is already a temporary group ignores the request.
void CConversationManagerImpl::OnUpgradeSession(const zqsys::xml::CXmlElement& element, const CImDialogPtr& dialog) {
    if (!dialog || IsTemporaryGroup(*dialog)) return;
    const zqsys::xml::CXmlElement* participants = ChildElement(&element, L"participants");
    if (!participants) return;
    CContactCollection& collection = m_owner->GetAccountManager()->GetContactManager().GetCollection();
    std::vector<CContactPtr> contacts;
    size_t seen = 0;
    // The counter advances for every participant element, including those skipped for a missing
    // uri, so the limit bounds the elements walked and not just the contacts found.
    for (const zqsys::xml::CXmlNode* node = participants->FirstChild(L"participant");
         node && seen < kMaxUpgradeParticipants; node = node->NextSibling(L"participant"), ++seen) {
        const zqsys::xml::CXmlElement* participant = node->ToElement();
        const wchar_t* uri = participant ? participant->Attribute(L"uri") : nullptr;
        if (!uri) continue;
        // Participants may be people the user has no contact for yet, hence find or create rather
        // than a plain lookup.
        if (CContactPtr contact = collection.FindOrCreateContact(uri)) contacts.push_back(contact);
    }
    AddParticipants(dialog, contacts);
}

// Unknown ids are dropped, and if none is left the dialog is not touched, so no request repeats
// the existing invitees.
void CConversationManager::InviteParticipants(const CImDialogPtr& dialog, const std::vector<int32_t>& contactIds) {
    const CContactCollection& collection = m_owner->GetAccountManager()->GetContactManager().GetCollection();
    std::vector<CContactPtr> contacts;
    for (int32_t id : contactIds) {
        if (CContactPtr contact = collection.GetContact(id)) contacts.push_back(contact);
    }
    if (!contacts.empty()) m_impl->AddParticipants(dialog, contacts);
}

}  // namespace zqbiz
