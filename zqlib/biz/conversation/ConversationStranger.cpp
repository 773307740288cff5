// Stranger conversations: the DivoIM ability query and picture answer (OPTIONS on the main connection), their
// result codes and dialog states, and the DivoIM requests the service sends when it vouches for a stranger.
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/contact/ContactWeak.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/conversation/ConversationWeak.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

using namespace zqprotocol::qlp;

namespace {

std::wstring Lower(std::wstring text) {
    zqsys::ToLower(text);
    return text;
}

// Returns false when the X header is missing or is not a number. Callers store the value only on
// true, so a message without an expiry leaves the dialog's earlier one in place.
bool ReadExpires(const CQlpMessage& message, int32_t& seconds) {
    const auto header = message.FindHeader(L"X");
    return header && zqsys::StringToInt(header->GetValueText(), seconds);
}

}  // namespace

CImConversationPtr CConversationManagerImpl::OpenStrangerConversation(const std::wstring& uri) {
    // An existing dialog with this target is reused, so opening the same stranger twice gives the
    // same conversation and sends no second ability query.
    if (CImConversationPtr existing = FindDialogByTarget(uri)) return existing;
    const CContactPtr contact =
        m_owner->GetAccountManager()->GetContactManager().GetCollection().FindOrCreateContact(uri);
    return contact ? CreateStrangerConversation(contact) : CImConversationPtr();
}

CImConversationPtr CConversationManagerImpl::CreateStrangerConversation(const CContactPtr& contact) {
    const CImConversationPtr conversation = CreateConversationWithContact(contact, NextCallId());
    if (!conversation) return {};
    const CImDialogPtr dialog = conversation->GetFirstDialog();
    // The stranger mark is set before the status change and the query, so code run by either
    // already sees a stranger dialog. The empty completion means the outcome of this first query
    // shows only in the dialog's status.
    dialog->stranger = 1;
    SetDialogStatus(dialog, DialogIdle, 0);
    GetStrangerConversationAbility(dialog, {});
    return conversation;
}

void CConversationManagerImpl::GetStrangerConversationAbility(const CImDialogPtr& dialog,
                                                              const AsyncCompletion& completion) {
    // The empty authorization leaves out the A header. The base marks this as an ability query,
    // and FinishDivoImQuery uses it to treat a 202 differently from a picture answer.
    SendDivoImQuery(dialog, std::wstring(), kStrangerAbilityBase, completion);
}

void CConversationManagerImpl::ValidateStrangerConversation(const AsyncCompletion& completion,
                                                            const std::wstring& challengeId,
                                                            const CImDialogPtr& dialog, const std::wstring& response) {
    // A double quote would end the quoted value early and let the typed text add parameters of its own.
    if (challengeId.find(L'"') != std::wstring::npos || response.find(L'"') != std::wstring::npos) {
        FinishDivoImQuery(dialog, kStrangerPictureBase, completion, Package());
        return;
    }
    SendDivoImQuery(dialog,
                    L"DivoIM algorithm=\"picc\",chid=\"" + challengeId + L"\",response=\"" + response + L"\"",
                    kStrangerPictureBase, completion);
}

// Common sender of the ability query and the picture answer. It goes out on the main connection
// under the dialog's call ID, and every outcome from here on passes through FinishDivoImQuery with
// the base that tells the two apart.
void CConversationManagerImpl::SendDivoImQuery(const CImDialogPtr& dialog, const std::wstring& authorization,
                                               int32_t base, const AsyncCompletion& completion) {
    if (!dialog) return;
    CAccountManager& manager = *m_owner->GetAccountManager();
    CSapManager& sap = manager.GetSapManager();
    // The number is raised before use, so a repeated query in the same dialog carries a new
    // sequence number and is a new request rather than a copy of the last one.
    ++dialog->cseq;
    RequestPtr request = sap.CreateDialogRequest(L"O", dialog->GetCallId(), dialog->cseq);
    // All headers are built inside one try block because each takes text from outside: the typed
    // answer, the target, the user's own address and nickname. If one throws, the request is
    // dropped before it is sent.
    try {
        if (!authorization.empty()) request->AddHeader(new CRawQlpHeader(L"A", authorization));
        request->AddHeader(new CQlpToHeader(dialog->targetUri));
        request->AddHeader(new CQlpEventHeader(L"DivoIM"));
        const CUserPtr& user = manager.GetUserManager().GetUser();
        const std::wstring own = user->Uri().GetText();
        // An empty own address or nickname leaves its header out instead of sending an empty one.
        if (!own.empty()) request->AddHeader(new CQlpSourceHeader(own));
        if (!user->GetNickname().empty()) request->AddHeader(new CQlpSourceNicknameHeader(user->GetNickname()));
    } catch (const std::invalid_argument&) {
        // Host text with a line break cannot become a header: the query fails as an unsent one.
        FinishDivoImQuery(dialog, base, completion, Package());
        return;
    }
    // The callback holds the dialog itself, so the dialog still exists when the answer or time-out
    // arrives.
    sap.SendRequest(request,
                    Answer([dialog, base, completion](CConversationManagerImpl& impl, const Package& package) {
                        impl.FinishDivoImQuery(dialog, base, completion, package);
                    }));
}

void CConversationManagerImpl::FinishDivoImQuery(const CImDialogPtr& dialog, int32_t base,
                                                 const AsyncCompletion& completion, const Package& package) {
    // These starting values stand for a query that was not sent: base + 1 and a closed dialog. The
    // branches below change them: 200 gives code 0 and established, another answer gives base plus
    // its code (404 becomes base + 404), and a time-out gives base + 2 with the dialog still
    // closed.
    int32_t code = base + 1;
    int32_t status = DialogClosed;
    if (package.kind == Package::Receive && package.response) {
        const int32_t answer = package.response->code;
        if (answer == 200) {
            code = 0;
            status = DialogEstablished;
            int32_t seconds = 0;
            if (ReadExpires(*package.response, seconds)) dialog->expires = seconds;
        } else {
            code = base + answer;
            // A pending ability query waits for the service; a pending picture answer is refused.
            status = answer == 202 && base == kStrangerAbilityBase ? DialogSettingUp : DialogClosed;
        }
    } else if (package.kind == Package::TimeOut) {
        code = base + 2;
    }
    // The status is set before the completion runs, so a caller that looks at the dialog from its
    // completion sees the final state.
    SetDialogStatus(dialog, status, code);
    ReportCode(completion, code);
}

// Called from OnOptions for DivoIM events. It finds or creates the conversation with the sender,
// marks its dialog established and answers 200.
void CConversationManagerImpl::OnDivoImRequest(const Request& request) {
    // Only a request the service vouches for changes a conversation; any other is dropped unanswered.
    if (Lower(HeaderText(request.FindHeader(L"A"))).find(L"auth=\"server\"") == std::wstring::npos) {
        zqsys::LogBizError3(L"Biz.ConversationManager.OnDivoImRequest", L"Refused",
                            L"DivoIM request without the service's authorization");
        return;
    }
    CImConversationPtr conversation = ConversationOfRequest(request);
    if (!conversation) {
        const CContactPtr contact = m_owner->GetAccountManager()->GetContactManager().GetCollection().FindOrCreateContact(
            HeaderText(request.GetFromHeader()));
        if (!contact) return;
        const int32_t kind = contact->GetKind();
        // A sender who is a stranger or chat friend by kind, or whose relation status is not 1,
        // gets a stranger conversation. Other contacts get an ordinary one through
        // StartConversationWithContact, and their nickname is not taken from the request.
        if (kind == CContact::KindStranger || kind == CContact::KindChatFriend || contact->m_relationStatus != 1) {
            conversation = CreateStrangerConversation(contact);
            const auto nicknames = request.GetHeaders(L"SN");
            // The first SN header names the sender. Without one the contact keeps the nickname it
            // has.
            if (!nicknames.empty()) contact->SetNickname(nicknames.front()->GetValueText());
        } else {
            conversation = StartConversationWithContact(contact);
        }
    }
    const CImDialogPtr dialog = conversation ? conversation->GetFirstDialog() : CImDialogPtr();
    if (!dialog) return;
    // The source and expiry are kept for stranger dialogs alone. For a header that is absent or
    // unreadable the earlier value stays.
    if (dialog->stranger) {
        if (const auto source = request.GetSourceHeader()) dialog->source = HeaderText(source);
        int32_t seconds = 0;
        if (ReadExpires(request, seconds)) dialog->expires = seconds;
    }
    // For a conversation just created above this replaces the idle status that
    // CreateStrangerConversation set, since the service's request already vouches for the sender.
    SetDialogStatus(dialog, DialogEstablished, 0);
    ReplyInDialog(dialog, request, 200, L"OK");
}

void CConversationManagerImpl::ReplyDivoIm(const Request& request, const CImDialogPtr& dialog,
                                           const std::wstring& reason) {
    // A dialog that has left its conversation gets no reply.
    if (!dialog || !dialog->GetConversation()) return;
    auto response = CQlpUserAgent::CreateResponse(200, reason, request);
    // The response is built by hand, unlike in OnDivoImRequest, so that it can carry the DivoIM
    // event header and a reason text chosen by the caller; the code is 200 whatever the reason
    // says.
    response->AddHeader(new CQlpEventHeader(L"DivoIM"));
    SendReplyInDialog(dialog, response);
}

CImConversationPtr CConversationManager::OpenStrangerConversation(const std::wstring& uri) {
    return m_impl->OpenStrangerConversation(uri);
}

void CConversationManager::GetStrangerConversationAbility(const CImDialogPtr& dialog,
                                                          const AsyncCompletion& completion) {
    m_impl->GetStrangerConversationAbility(dialog, completion);
}

void CConversationManager::ValidateStrangerConversation(const AsyncCompletion& completion,
                                                        const std::wstring& challengeId, const CImDialogPtr& dialog,
                                                        const std::wstring& response) {
    m_impl->ValidateStrangerConversation(completion, challengeId, dialog, response);
}

}  // namespace zqbiz
