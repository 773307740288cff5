// Requests and replies inside a dialog, the queue of a dialog being set up, and closing conversations.
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/conversation/ConversationWeak.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"

namespace zqbiz {

using namespace zqprotocol::qlp;

// Builds the request for the route that is usable now: with the user's own address and identity
// for a ready session, otherwise through the main connection's manager.
CConversationManagerImpl::RequestPtr CConversationManagerImpl::SendRequestInDialog(const CImDialogPtr& dialog,
                                                                                   const std::wstring& method,
                                                                                   int32_t callId, int32_t cseq) {
    if (!dialog) return {};
    CAccountManager& manager = *m_owner->GetAccountManager();
    const CUserPtr& user = manager.GetUserManager().GetUser();
    if (dialog->IsSessionReady()) {
        return CreateQlpRequest(method, user->Uri().GetText(), user->GetIdentity(), callId, cseq);
    }
    return manager.GetSapManager().CreateDialogRequest(method, callId, cseq);
}

// Takes the next sequence number of the dialog: after 4 the request carries 5. The number is used
// up even if the caller then gives up on the request.
CConversationManagerImpl::RequestPtr CConversationManagerImpl::CreateInDialog(const CImDialogPtr& dialog,
                                                                              const std::wstring& method) {
    if (!dialog) return {};
    ++dialog->cseq;
    return SendRequestInDialog(dialog, method, dialog->GetCallId(), dialog->cseq);
}

// The dialog must not be null. The route is tested again here, so a request should be sent in the
// same state it was created in.
void CConversationManagerImpl::SendInDialog(const CImDialogPtr& dialog, const RequestPtr& request,
                                            const Handler& handler) {
    if (!dialog->GetConversation()) {
        // With the conversation gone nothing is sent, and the handler is called at once with a
        // Failed package, so a caller waiting for an outcome still gets one.
        if (handler) {
            Package package;
            package.kind = Package::Failed;
            package.request = request;
            handler(package);
        }
        return;
    }
    if (dialog->IsSessionReady()) {
        dialog->userAgent->GetConnection()->SendRequest(request, handler);
    } else {
        m_owner->GetAccountManager()->GetSapManager().SendRequest(request, handler);
    }
}

// If the dialog is null or its conversation is gone, no response is created and the send step
// ignores it, so the request stays unanswered.
void CConversationManagerImpl::ReplyInDialog(const CImDialogPtr& dialog, const Request& request, int code,
                                             const std::wstring& reason) {
    SendReplyInDialog(dialog, CreateReplyInDialog(dialog, request, code, reason));
}

// The response type follows the same readiness test as SendReplyInDialog, so the status should not
// change between creating and sending.
std::shared_ptr<CQlpResponse> CConversationManagerImpl::CreateReplyInDialog(const CImDialogPtr& dialog,
                                                                           const Request& request, int code,
                                                                           const std::wstring& reason) {
    if (!dialog || !dialog->GetConversation()) return {};
    return dialog->IsSessionReady() ? CQlpUserAgent::CreateResponse(code, reason, request)
                                    : CSapManager::CreateResponse(request, code, reason);
}

void CConversationManagerImpl::SendReplyInDialog(const CImDialogPtr& dialog,
                                                 const std::shared_ptr<CQlpResponse>& response) {
    if (!dialog || !response) return;
    if (dialog->IsSessionReady()) {
        dialog->userAgent->GetConnection()->Send(response);
    } else {
        m_owner->GetAccountManager()->GetSapManager().SendResponse(response);
    }
}

// Answers on the main connection without needing a dialog, for requests that belong to none.
void CConversationManagerImpl::ReplyMain(const Request& request, int code, const std::wstring& reason) {
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    sap.SendResponse(CSapManager::CreateResponse(request, code, reason));
}

// The queue is swapped out first, so a message that SendMessage queues again lands in the dialog's
// fresh queue and is not picked up by this loop.
void CConversationManagerImpl::FlushQueue(const CImDialogPtr& dialog) {
    std::list<TQueuedMessage> queue;
    queue.swap(dialog->queue);
    for (const TQueuedMessage& entry : queue) {
        // Format 1 holds markup; a dialog whose richText is not 1 gets the plain text instead. The
        // message itself is changed, not a copy.
        if (entry.format == 1 && dialog->richText != 1) entry.message->text = MarkupPlainText(entry.message->text);
        SendMessage(dialog, entry.message, 0);
    }
}

// Swapping empties the dialog's queue before any handler runs, so a second call, even from inside
// a handler, reports nothing twice.
void CConversationManagerImpl::FailQueue(const CImDialogPtr& dialog) {
    std::list<TQueuedMessage> queue;
    queue.swap(dialog->queue);
    for (const TQueuedMessage& entry : queue) {
        entry.message->status = 2;
        // Personal-group dialogs report through the personal-group manager, which is not part of this agent
        // build; their messages are reported on the conversation signal like every other.
        GetFacade()->OnMessageSendFailed(dialog, entry.message, std::wstring());
    }
}

// The pointer is only compared, never followed, so an agent that has already been dropped is
// simply not found.
void CConversationManagerImpl::DropClosingAgent(const CQlpUserAgent* userAgent) {
    for (auto it = closingAgents.begin(); it != closingAgents.end(); ++it) {
        if (it->get() != userAgent) continue;
        if ((*it)->GetConnection()) (*it)->GetConnection()->Disconnect();
        closingAgents.erase(it);
        return;
    }
}

// Tells whether an unforced close may go ahead; false keeps the conversation. Groups, dialogs
// without exactly one participant and robot contacts may always close. An ordinary one-to-one chat
// is kept while it is established on a ready session, so one established over the main connection
// closes.
bool CConversationManagerImpl::CloseGuard(const CImDialogPtr& dialog) {
    if (dialog->kind == DialogKindGroup) return true;
    if (dialog->participants.size() != 1) return true;
    const CContactPtr& participant = dialog->participants.front();
    if (participant && participant->IsRobotOrAutoReply()) return true;
    if (dialog->stranger) {
        if (dialog->status == DialogEstablished) {
            // The check has a side effect: an established stranger dialog stays open but loses its
            // source.
            dialog->source.clear();
            return false;
        }
        return true;
    }
    return !(dialog->status == DialogEstablished && dialog->IsSessionReady());
}

// Without force the close can be put off or refused; with force it runs through. Each dialog says
// BYE, becomes closed and then gives up its user agent, in that order.
void CConversationManagerImpl::CloseConversation(bool force, const CImConversationPtr& conversation) {
    if (!conversation) return;
    const CImDialogPtr dialog = conversation->GetFirstDialog();
    // Messages still queued in the closing conversation's dialog are reported once, when it is not signed in.
    if (!IsSignedIn() && dialog) FailQueue(dialog);
    if (!dialog) {
        RemoveConversation(conversation);
        return;
    }
    if (!force) {
        if (dialog->inFlight > 0) {
            // Messages are still in flight, so the wish is only recorded and the conversation
            // stays open.
            dialog->closeRequested = 1;
            return;
        }
        if (!CloseGuard(dialog)) return;
    }
    // A copy: status changes may run handlers that touch the map.
    const std::map<int32_t, CImDialogPtr> dialogs = conversation->dialogs;
    for (const auto& entry : dialogs) {
        const CImDialogPtr& each = entry.second;
        boost::shared_ptr<CQlpUserAgent> lingering;
        if (each->status == DialogEstablished) {
            if (each->IsSessionReady()) {
                // The chat-server connection stays until the BYE is answered (or times out), so the BYE and the
                // replies written before it reach the server; nothing of the chat listens to it any more.
                lingering = each->userAgent;
                // Listed before the BYE is sent, so the answer handler finds the agent however
                // early it runs.
                closingAgents.push_back(lingering);
                const CQlpUserAgent* key = lingering.get();
                // The handler captures the bare address as a search key and does not keep the
                // agent alive itself.
                SendBye(each, Answer([key](CConversationManagerImpl& impl, const Package&) { impl.DropClosingAgent(key); }));
            } else {
                SendBye(each, {});
            }
        }
        // Must follow the BYE: a closed dialog is no longer session ready, and the request would
        // go to the main connection.
        SetDialogStatus(each, DialogClosed, 0);
        if (lingering) {
            // Lets go of the agent without disconnecting it; ReleaseUserAgent would cut the
            // connection under the pending BYE.
            each->requestLink.disconnect();
            each->failureLink.disconnect();
            each->userAgent.reset();
        } else {
            each->ReleaseUserAgent();
        }
    }
    // Releases the dialogs even when someone still holds the conversation.
    conversation->dialogs.clear();
    RemoveConversation(conversation);
}

// Stops the keep-alive timers first so none fires while the list is emptied, then forces every
// conversation closed.
void CConversationManagerImpl::CloseAllConversations() {
    CBizTimerAdapter& timers = m_owner->GetAccountManager()->GetTimers();
    timers.RemoveTimer(mainKeepAliveTimer);
    timers.RemoveTimer(groupKeepAliveTimer);
    // Zeroed so that a later sign-in does not remove a timer by a stale id.
    mainKeepAliveTimer = groupKeepAliveTimer = 0;
    if (chatKeepAliveStarted) {
        timers.RemoveTimer(chatKeepAliveTimer);
        chatKeepAliveTimer = 0;
        chatKeepAliveStarted = 0;
    }
    while (!conversations.empty()) {
        // A strong reference keeps the conversation alive while it is taken off the list, and the
        // front is read afresh each round because handlers may change the list.
        const CImConversationPtr first = conversations.front();
        CloseConversation(true, first);
        // A conversation that could not leave the list is dropped, so the loop ends.
        if (!conversations.empty() && conversations.front() == first) conversations.erase(conversations.begin());
    }
}

}  // namespace zqbiz
