// Nudges, is-composing notices, incoming INFO and the dialog keep-alive timers.
#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/contact/ContactWeak.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/conversation/ConversationWeak.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using namespace zqprotocol::qlp;

namespace {
// In microseconds: 270 seconds, or four and a half minutes, for dialogs served over the main
// connection.
constexpr int64_t kMainKeepAliveUs = 270'000'000;
// 600 seconds, or ten minutes, for group dialogs.
constexpr int64_t kGroupKeepAliveUs = 600'000'000;
}  // namespace

// Shared by nudges and keep-alives, which differ only in the state text. An explicit recipient
// always gets a To header; without one the dialog's target is named only on the main connection,
// as a ready session already leads to the chat.
void CConversationManagerImpl::SendIsComposing(const CImDialogPtr& dialog, const std::wstring& state,
                                               const std::wstring& to) {
    if (!dialog) return;
    const bool ready = dialog->IsSessionReady();
    RequestPtr request = CreateInDialog(dialog, L"IN");
    if (!request) return;
    try {
        if (!to.empty()) {
            request->AddHeader(new CQlpToHeader(to));
        } else if (!ready) {
            request->AddHeader(new CQlpToHeader(dialog->GetTargetUri()));
        }
    } catch (const std::invalid_argument&) {
        // An address the header rejects drops the notice; there is no report to the caller.
        return;
    }
    std::wstring body;
    zqsys::xml::CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"is-composing");
    writer.WriteStartElement(L"state");
    writer.WriteString(state);
    writer.WriteEndElement();
    writer.WriteEndElement();
    request->body = body;
    SendInDialog(dialog, request, {});
}

// An idle stranger dialog is started first. If the dialog is not established after that, its id is
// remembered and SetDialogStatus calls this method again once it is.
void CConversationManagerImpl::SendNudge(const CImDialogPtr& dialog) {
    if (!dialog) return;
    ReopenStrangerDialog(dialog);
    if (dialog->status != DialogEstablished) {
        deferredNudges.insert(dialog->dialogId);
        return;
    }
    // A dialog whose richText is not 1 drops the nudge silently.
    if (dialog->richText == 1) SendIsComposing(dialog, L"nudge", std::wstring());
}

// Dispatches on the name of the root element. A request without a readable document or a sender is
// left without a reply; one with an unknown root still gets the 200 at the end.
void CConversationManagerImpl::OnInfo(const Request& request, const CImDialogPtr& dialog) {
    if (!dialog) return;
    const std::shared_ptr<zqsys::xml::CXmlDocument> document = MessageDocument(request);
    const zqsys::xml::CXmlElement* root = document ? document->FirstChildElement() : nullptr;
    if (!root) return;
    const std::wstring sender = SenderOf(request, dialog.get());
    if (sender.empty()) return;
    const CContactPtr contact =
        m_owner->GetAccountManager()->GetContactManager().GetCollection().FindOrCreateContact(sender);
    // A reference into the document, which the shared pointer above keeps alive for the rest of
    // the method.
    const std::wstring& name = root->GetValue();
    if (name == L"share-content" || name == L"action") {
        // File sharing belongs to the file-share manager. The request's own dialog names the conversation: a chat
        // server relays under its call id and a group's address, which name no conversation here.
        const CImConversationPtr conversation = dialog->GetConversation();
        if (!conversation || !conversation->GetFirstDialog()) return;
        CFileShareManager& files = m_owner->GetAccountManager()->GetFileShareManager();
        if (name == L"share-content") {
            files.OnShareContentAction(root, request, conversation->GetFirstDialog(), contact);
        } else {
            files.OnShareContentRequest(root, request, conversation->GetFirstDialog(), contact);
        }
        return;  // answered there, or held there (a relay's ready report)
    } else if (name == L"is-composing") {
        // A notice from a sender who is not accepted is answered like any other but raises no
        // signal.
        if (IsSenderAccepted(request, dialog.get())) {
            std::wstring state;
            ReadXmlText(ChildElement(root, L"state"), state);
            if (state == L"nudge" && contact) GetFacade()->OnNudgeReceived(dialog, contact);
        }
    } else if (name == L"upgrde-session") {
        OnUpgradeSession(*root, dialog);
    }
    ReplyInDialog(dialog, request, 200, L"OK");
}

// Only a completed sign-in starts the timers; CloseAllConversations removes them again.
void CConversationManagerImpl::OnLoginStateChanged(const TLogonStatusChangedArgs& args) {
    if (args.newState != LoginStateSignedIn) return;
    CBizTimerAdapter& timers = m_owner->GetAccountManager()->GetTimers();
    // A second sign-in replaces the timers of the first instead of adding more.
    timers.RemoveTimer(mainKeepAliveTimer);
    timers.RemoveTimer(groupKeepAliveTimer);
    mainKeepAliveTimer = timers.AddTimer(
        ConversationWeak(m_owner, [](CConversationManagerImpl& impl) { impl.OnMainKeepAlive(); }), kMainKeepAliveUs,
        true);
    groupKeepAliveTimer = timers.AddTimer(
        ConversationWeak(m_owner, [](CConversationManagerImpl& impl) { impl.OnGroupKeepAlive(); }), kGroupKeepAliveUs,
        true);
}

// Group dialogs are refused here because OnGroupKeepAlive serves them on its own timer.
bool CConversationManagerImpl::KeepAliveQualifies(const CImDialog& dialog) const {
    if (dialog.kind != DialogKindIm) return false;
    // One-to-one dialogs need a keep-alive only while a file transfer of theirs runs.
    return dialog.participants.size() >= 2 ||
           m_owner->GetAccountManager()->GetFileShareManager().HasSessionForDialog(&dialog);
}

// Covers qualifying dialogs without a ready session, while OnChatKeepAlive covers those with one.
// The two tests are opposites, so a dialog belongs to one of them at a time.
void CConversationManagerImpl::OnMainKeepAlive() {
    // Both the list and each dialog map are copied, since sending may run handlers that open or
    // close conversations and would invalidate the iterators.
    const std::vector<CImConversationPtr> open = conversations;
    for (const CImConversationPtr& conversation : open) {
        const auto dialogs = conversation->dialogs;
        for (const auto& entry : dialogs) {
            if (KeepAliveQualifies(*entry.second) && !entry.second->IsSessionReady()) {
                SendIsComposing(entry.second, L"keep-alive", std::wstring());
            }
        }
    }
}

// Counterpart of OnMainKeepAlive for dialogs whose notice travels over their own chat connection.
void CConversationManagerImpl::OnChatKeepAlive() {
    const std::vector<CImConversationPtr> open = conversations;
    for (const CImConversationPtr& conversation : open) {
        const auto dialogs = conversation->dialogs;
        for (const auto& entry : dialogs) {
            if (KeepAliveQualifies(*entry.second) && entry.second->IsSessionReady()) {
                SendIsComposing(entry.second, L"keep-alive", std::wstring());
            }
        }
    }
}

// Groups need no participant or file transfer test: every group dialog gets the notice, whichever
// route it uses.
void CConversationManagerImpl::OnGroupKeepAlive() {
    const std::vector<CImConversationPtr> open = conversations;
    for (const CImConversationPtr& conversation : open) {
        const auto dialogs = conversation->dialogs;
        for (const auto& entry : dialogs) {
            if (entry.second->kind == DialogKindGroup) SendIsComposing(entry.second, L"keep-alive", std::wstring());
        }
    }
}

}  // namespace zqbiz
