// MESSAGE traffic of a dialog: sending with the answer's failure texts, receiving with its checks, the automatic
// reply and the history hand-off.
#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/contact/ContactWeak.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/conversation/ConversationWeak.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/util/TimeValue.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

using namespace zqprotocol::qlp;

namespace {

// The comparison is exact and case-sensitive. The loop goes through all N headers because one
// request can carry several events, as SendMessage shows when it adds CatMsg and DivoIM to the
// same request.
bool HasEvent(const CQlpMessage& message, const wchar_t* value) {
    for (const auto& header : message.GetHeaders(L"N")) {
        if (header->GetValueText() == value) return true;
    }
    return false;
}

// The reason attribute of results/error in an answer's XML body; empty without one.
std::wstring ErrorReason(const CQlpResponse& response) {
    const std::shared_ptr<zqsys::xml::CXmlDocument> document = MessageDocument(response);
    if (!document) return {};
    const zqsys::xml::CXmlElement* error = ChildElement(ChildElement(document.get(), L"results"), L"error");
    // Attribute gives a null pointer when the attribute is absent, and a wstring must not be built
    // from null, hence the fallback on the next line.
    const wchar_t* reason = error ? error->Attribute(L"reason") : nullptr;
    return reason ? reason : L"";
}

}  // namespace

// The returned message is the object that is sent or queued, so its id, time and status may still
// change once OnSendMessageResponse has handled the answer. A null dialog gives a null message.
CImMessagePtr CConversationManagerImpl::SendImMessage(const CImDialogPtr& dialog, const std::wstring& markup,
                                                      int32_t format, uint32_t flags) {
    if (!dialog) return {};
    ReopenStrangerDialog(dialog);
    std::wstring text = markup;
    // Markup is flattened when the dialog is idle, or when the peer is known to be there and
    // richText is not 1. While the dialog is still setting up with no peer present, the markup is
    // kept.
    if (format == 1 && (((dialog->status == DialogEstablished || dialog->peerPresent) && dialog->richText != 1) ||
                        dialog->status == DialogIdle)) {
        text = MarkupPlainText(markup);
    }
    CAccountManager& manager = *m_owner->GetAccountManager();
    const CUserPtr& user = manager.GetUserManager().GetUser();
    auto message = std::make_shared<CImMessage>(text, user);
    message->format = format;
    if (dialog->kind == DialogKindIm) {
        for (const CContactPtr& participant : dialog->participants) message->AddParticipant(participant);
    } else if (dialog->kind == DialogKindGroup) {
        // The group receives it: the history keeps the message under the group.
        if (const CPersonalGroupPtr group = manager.GetPGroupManager().FindGroupByUri(dialog->GetTargetUri()))
            message->AddParticipant(group);
    }
    message->SetKind(MessageTypeIm);
    switch (dialog->status) {
        case DialogIdle:
        case DialogEstablished:
            // The mask lets just the auto-reply bit through, so a caller cannot start with a
            // resend bit set and thereby switch off the single resend after a 202 or 481.
            SendMessage(dialog, message, flags & SendAutoReplyFlag);
            break;
        case DialogSettingUp:
            // Nothing goes out during setup. The format is queued beside the message because
            // SendMessage overwrites message->format.
            dialog->queue.push_back(TQueuedMessage{message, format});
            if (dialog->stranger) GetFacade()->OnStrangerDialogWaiting(dialog);
            break;
        default:
            break;
    }
    return message;
}

// Builds one M request for the dialog's current state and hands it over with a callback to
// OnSendMessageResponse. Each path through here raises inFlight once, and that handler lowers it
// once.
void CConversationManagerImpl::SendMessage(const CImDialogPtr& dialog, const CImMessagePtr& message, uint32_t flags) {
    CAccountManager& manager = *m_owner->GetAccountManager();
    const CUserPtr& user = manager.GetUserManager().GetUser();
    // Read once, so the choice of request builder and the later To header test rest on the same
    // answer.
    const bool ready = dialog->IsSessionReady();
    RequestPtr request;
    try {
        if (ready) {
            request = dialog->userAgent->CreateRequest(L"M", user->Uri().GetDomain(), user->Uri().GetText());
        } else {
            // The dialog's own sequence number advances just for requests built without a ready
            // session; in the other branch the user agent creates the request.
            ++dialog->cseq;
            request = manager.GetSapManager().CreateDialogRequest(L"M", dialog->GetCallId(), dialog->cseq);
        }
        // The target is left out only when the session is ready and the dialog established; in all
        // other cases the request has to name it.
        if (!(ready && dialog->status == DialogEstablished)) request->AddHeader(new CQlpToHeader(dialog->GetTargetUri()));
        // The wire format follows the dialog, not the format the caller asked for. It is written
        // back to the message because SaveMessageToHistory later uses it to decide whether markup
        // must be stripped.
        if (dialog->richText == 1 || dialog->kind == DialogKindGroup) {
            request->AddHeader(new CQlpContentTypeHeader(L"text/html-fragment"));
            message->format = 1;
        } else {
            request->AddHeader(new CQlpContentTypeHeader(L"text/plain"));
            message->format = 0;
        }
        request->AddHeader(new CQlpSupportedHeader(L"SaveHistory"));
        // The receiving side tests this event in SendAutoReply and stays silent on it; without it
        // two clients with automatic replies would answer each other endlessly.
        if (flags & SendAutoReplyFlag) request->AddHeader(new CQlpEventHeader(L"auto-reply"));
        if (dialog->status != DialogEstablished && manager.GetConfigurationManager().HasSet() &&
            manager.GetConfigurationManager().GetSet().user.LongSMSSetting) {
            request->AddHeader(new CQlpEventHeader(L"CatMsg"));
        }
        request->body = message->text;
        if (dialog->stranger) {
            request->AddHeader(new CQlpEventHeader(L"DivoIM"));
            if (!dialog->source.empty()) request->AddHeader(new CQlpSourceHeader(dialog->source));
            if (!user->GetNickname().empty()) request->AddHeader(new CQlpSourceNicknameHeader(user->GetNickname()));
        }
    } catch (const std::invalid_argument&) {
        // Host text with a line break cannot become a header: the send fails like any other.
        ++dialog->inFlight;
        Package failed;
        failed.kind = Package::Failed;
        OnSendMessageResponse(dialog, message, flags, failed);
        return;
    }
    // Counted before the request is handed over, so the count is already right when the answer
    // handler runs, however early that is. The callback holds its own copies of the dialog and
    // message pointers until then.
    ++dialog->inFlight;
    SendInDialog(dialog, request,
                 Answer([dialog, message, flags](CConversationManagerImpl& impl, const Package& package) {
                     impl.OnSendMessageResponse(dialog, message, flags, package);
                 }));
}

// The text doubles as the failure mark: 200 and 280 leave it empty, and a non-empty text at the
// end sets status 2 and informs the host. The in-flight count is settled last, after any resend
// has been counted.
void CConversationManagerImpl::OnSendMessageResponse(const CImDialogPtr& dialog, const CImMessagePtr& message,
                                                     uint32_t flags, const Package& package) {
    std::wstring text;
    if (package.kind == Package::Receive && package.response) {
        const CQlpResponse& response = *package.response;
        switch (response.code) {
            case 200:
                // The answer's time and id must be on the message before it is saved, since the
                // history receives it as it stands at that moment.
                ApplyMessageResponse(response, *message);
                if (dialog->kind == DialogKindGroup) message->SetKind(MessageTypeGroupIm);
                SaveMessageToHistory(message);
                break;
            case 280:
                ApplyMessageResponse(response, *message);
                SaveMessageToHistory(message);
                break;
            case 202:
                text = L"需要验证";
                // The status changes before the resend, so SendMessage sees a dialog that is not
                // established and adds the To header. The resend is counted before this answer is
                // taken off: inFlight goes 1, 2, 1, and a requested close keeps waiting.
                SetDialogStatus(dialog, DialogSettingUp, 0);
                // At most one resend for a 202; later ones only report.
                if (!(flags & SendResent202)) SendMessage(dialog, message, (flags & ~SendAutoReplyFlag) | SendResent202);
                break;
            case 404: text = L"接收方不存在,可能对方已经退订了Quillo服务！"; break;
            case 434: text = L"会话没有听众"; break;
            case 481:
                text = L"会话没有目标用户";
                // At most one new conversation and one resend per message.
                if (!(flags & SendResent481) && dialog->participants.size() <= 1 && dialog->kind != DialogKindGroup &&
                    !dialog->participants.empty() && dialog->participants.front()) {
                    const CImConversationPtr fresh = StartConversationWithContact(dialog->participants.front());
                    if (fresh) dialog->conversation = fresh;
                    SendMessage(dialog, message, (flags & ~SendAutoReplyFlag) | SendResent481);
                }
                break;
            case 486: text = ErrorReason(response); break;
            case 500: text = L"服务器内部错误 请稍后重试!"; break;
            case 520: text = L"对方离线消息存储空间满!"; break;
            default: text = L"未知错误"; break;
        }
    } else if (package.kind == Package::TimeOut) {
        text = L"发送消息超时";
    } else {
        // Reached by every package kind other than an answer or a timeout, including the Failed
        // package SendMessage makes itself, and by a Receive package without a response.
        text = L"发送消息失败";
    }
    if (!text.empty()) {
        message->status = 2;
        GetFacade()->OnMessageSendFailed(dialog, message, text);
    }
    if (dialog->inFlight > 0) --dialog->inFlight;
    // A close asked for while messages were under way is carried out by the last answer. The
    // request is cleared first, so CloseConversation does not run with it still pending.
    if (dialog->inFlight == 0 && dialog->closeRequested) {
        dialog->closeRequested = 0;
        if (const CImConversationPtr conversation = dialog->GetConversation()) CloseConversation(false, conversation);
    }
}

// The result differs on each call, because the counter moves even for an unchanged message. Call
// it once per message and store the id; message.time must be set beforehand, as it enters the hash
// twice.
std::wstring CConversationManagerImpl::ComputeMessageId(const CMessage& message) {
    const _ZqDateTime local = zqsys::GetLocalTime(zqsys::TimeValue(message.time));
    wchar_t stamp[64];
    // The numbers are not padded: month 3, day 5 at 09:07:02 appears as 3-5 9:7:2. That is enough
    // for hash input, but the stamp is not fit for sorting.
    std::swprintf(stamp, 64, L"%d-%d-%d %d:%d:%d", local.year, local.month, local.day, local.hour, local.minute,
                  local.second);
    // The sender, the microsecond time and this agent's counter join the input, so two equal texts sent in one
    // second are two messages.
    const std::wstring sender = message.sender ? message.sender->Uri().GetText() : std::wstring();
    // The # marks keep neighbouring fields apart: time 12 with counter 3 gives 12#3 and time 1
    // with counter 23 gives 1#23, where both would otherwise read 123.
    const std::string input = zqsys::WideToUtf8(message.text + stamp) + "#" + zqsys::WideToUtf8(sender) + "#" +
                              std::to_string(message.time) + "#" + std::to_string(++messageCounter);
    return zqsys::BytesToHex(zqsys::Md5(input), 1);
}

void CConversationManagerImpl::ApplyMessageResponse(const CQlpResponse& response, CMessage& message) {
    if (const auto date = response.GetDateHeader()) {
        zqsys::TimeValue time;
        // Parsing goes into a local value, so a missing or unreadable date leaves the time the
        // message already had.
        if (zqsys::ParseDateTime(date->GetValueText(), time)) message.time = time.GetCount();
    }
    // The id comes after the date because ComputeMessageId hashes message.time; in the other order
    // the id would be built from the time before the answer.
    if (const auto id = response.GetMessageIDHeader()) {
        message.messageId = HeaderText(id);
    } else {
        message.messageId = ComputeMessageId(message);
    }
}

// Expects format to be final, as SendMessage or BuildReceivedMessage set it: 1 means the text is
// markup and is stripped in a copy, any other value is saved directly.
void CConversationManagerImpl::SaveMessageToHistory(const CMessagePtr& message) {
    if (message->format != 1) {
        m_owner->GetAccountManager()->GetHistoryManager().SaveMessage(message);
        return;
    }
    // The history keeps the plain text; the message the host was given keeps its markup.
    auto copy = std::make_shared<CMessage>(*message);
    copy->text = MarkupPlainText(message->text);
    m_owner->GetAccountManager()->GetHistoryManager().SaveMessage(copy);
}

// Names the person who wrote the message. The source header counts just where someone else may be
// relaying: a group address in F, a dialog with two or more participants, or a stranger dialog.
// Otherwise it is ignored and F stands. The dialog may be null.
std::wstring CConversationManagerImpl::SenderOf(const Request& request, const CImDialog* dialog) {
    const std::wstring from = HeaderText(request.GetFromHeader());
    const auto source = request.GetSourceHeader();
    if (!source) return from;
    const int32_t type = COvtUri(from).GetType();
    const bool relayed = type == COvtUri::TypeSipPG || type == COvtUri::TypeSipTG ||
                         (dialog && (dialog->participants.size() >= 2 || dialog->stranger));
    return relayed ? HeaderText(source) : from;
}

// True when the user's contact permission is 0 and the sender is not an accepted contact. Group
// dialogs and those with several participants are not judged here, nor is a request without F,
// which goes on to IsSenderAccepted.
bool CConversationManagerImpl::IsRefusedStranger(const Request& request, const CImDialog& dialog) {
    if (dialog.kind != DialogKindIm || dialog.participants.size() > 1) return false;
    const auto from = request.GetFromHeader();
    if (!from) return false;
    CAccountManager& manager = *m_owner->GetAccountManager();
    const CContactPtr contact = manager.GetContactManager().GetCollection().FindOrCreateContact(HeaderText(from));
    if (!contact) return false;
    const int32_t kind = contact->GetKind();
    // A contact of any other kind with relation status 1 gets through whatever the permission
    // says; chat friends and strangers depend on the permission even with that status.
    if (kind != CContact::KindChatFriend && kind != CContact::KindStranger && contact->m_relationStatus == 1) {
        return false;
    }
    return manager.GetUserManager().GetGlobalPermission().contact == 0;
}

// Decides whether a message that has already been answered is processed further. Groups are
// checked against the member's blocked mark, other dialogs against the contact block list.
bool CConversationManagerImpl::IsSenderAccepted(const Request& request, const CImDialog* dialog) {
    if (dialog && dialog->kind == DialogKindGroup) {
        // The group relays its members' messages: F names a group the user holds, SO the member, who must not be
        // blocked in it.
        const auto from = request.GetFromHeader();
        // A group request without F passes here but is stopped in ReceiveGroupMessage, which
        // requires F to match the dialog's target.
        if (!from) return true;
        const CPersonalGroupPtr group =
            m_owner->GetAccountManager()->GetPGroupManager().FindGroupByUri(HeaderText(from));
        if (!group) return false;
        const auto source = request.GetSourceHeader();
        const std::wstring member = source ? HeaderText(source) : std::wstring();
        if (member.empty()) return true;
        const CPGroupMemberPtr record = group->FindMemberByUri(member);
        // An unknown member is accepted, since the member list may not have been loaded yet; only
        // a record marked blocked refuses.
        return !record || !record->blocked;
    }
    if (!request.GetFromHeader() && !request.GetSourceHeader()) return false;
    const std::wstring sender = SenderOf(request, dialog);
    if (sender.empty()) return false;
    // The block list is not consulted with two or more participants, so a blocked contact is still
    // heard in a shared dialog.
    if (dialog && dialog->participants.size() >= 2) return true;
    return !m_owner->GetAccountManager()->GetContactManager().GetCollection().IsBlockedUri(sender);
}

// Turns a request into a message with format, time, receivers and id filled in. The time is
// settled in both branches before the id, because a computed id depends on it.
CImMessagePtr CConversationManagerImpl::BuildReceivedMessage(const Request& request, const CImDialog* dialog,
                                                             const CContactPtr& sender) {
    auto message = std::make_shared<CImMessage>(request.body, sender);
    const auto contentType = request.GetContentTypeHeader();
    message->format = contentType && contentType->GetValueText() == L"text/html-fragment" ? 1 : 0;
    zqsys::TimeValue time;
    if (const auto date = request.GetDateHeader(); date && zqsys::ParseDateTime(date->GetValueText(), time)) {
        message->time = time.GetCount();
    } else {
        message->time = zqsys::GetTickCountMs().GetCount();
    }
    if (dialog && dialog->kind == DialogKindGroup) {
        const auto from = request.GetFromHeader();
        if (const CPersonalGroupPtr group =
                from ? m_owner->GetAccountManager()->GetPGroupManager().FindGroupByUri(HeaderText(from)) : nullptr) {
            message->AddParticipant(group);
        }
        message->SetKind(MessageTypeGroupIm);
    } else if (dialog && dialog->kind == DialogKindIm) {
        for (const CContactPtr& participant : dialog->participants) {
            // The participants of a received message are its receivers, so the sender is skipped
            // and the user is added after the loop. With contacts 7 and 9 in the dialog and a
            // message from 7, the list holds 9 and the user.
            if (participant && (!sender || participant->m_contactId != sender->m_contactId)) {
                message->AddParticipant(participant);
            }
        }
        message->AddParticipant(m_owner->GetAccountManager()->GetUserManager().GetUser());
    }
    if (const auto id = request.GetMessageIDHeader()) {
        message->messageId = HeaderText(id);
    } else {
        message->messageId = ComputeMessageId(*message);
    }
    return message;
}

// Order matters: refusal, sign-in check, answer, sender check, then delivery. The peer gets its
// answer before the message is judged or shown.
void CConversationManagerImpl::DoReceiveMessage(const Request& request, const CImDialogPtr& dialog) {
    if (!dialog) return;
    if (IsRefusedStranger(request, *dialog)) {
        // A refused stranger hears the DivoIM answer and nothing else happens.
        ReplyDivoIm(request, dialog, L"OK");
        return;
    }
    // Without a sign-in the request gets no answer from here, unlike the refused stranger above.
    if (!IsSignedIn()) return;
    if (dialog->stranger) {
        ReplyDivoIm(request, dialog, L"OK");
        SetDialogStatus(dialog, DialogEstablished, 0);
    } else {
        ReplyInDialog(dialog, request, 200, L"OK");
    }
    // The OK has already gone out, so a blocked sender sees the same answer as an accepted one and
    // the message is dropped silently.
    if (!IsSenderAccepted(request, dialog.get())) return;
    CAccountManager& manager = *m_owner->GetAccountManager();
    const CContactPtr sender =
        manager.GetContactManager().GetCollection().FindOrCreateContact(SenderOf(request, dialog.get()));
    if (!sender) return;
    CImMessagePtr message = BuildReceivedMessage(request, dialog.get(), sender);
    if (HasEvent(request, L"OfflineMsg")) message->offline = 1;
    if (dialog->kind == DialogKindGroup) {
        // False means rejected or held for the member list; in both cases the message must not be
        // saved here.
        if (!ReceiveGroupMessage(request, dialog, message)) return;
        // BuildReceivedMessage gave it the group kind, which DeliverGroupMessage still sees. The
        // kind changes after delivery, just for the history.
        message->SetKind(MessageTypeIm);
        SaveMessageToHistory(message);
        return;
    }
    // The stranger is added as a chat friend before the host hears of the message.
    if (sender->GetKind() == CContact::KindStranger) {
        manager.GetContactManager().GetImpl()->AddChatFriend(sender->Uri().GetText(), {});
    }
    GetFacade()->OnMessageReceived(dialog, message);
    ForwardToSms(message, sender, dialog);
    SendAutoReply(dialog, request);
    message->SetKind(MessageTypeIm);
    SaveMessageToHistory(message);
}

// Returns true only when the message was delivered now. The group must be the dialog's own target,
// be known to the user, and have a receive policy other than 3.
bool CConversationManagerImpl::ReceiveGroupMessage(const Request& request, const CImDialogPtr& dialog,
                                                   const CImMessagePtr& message) {
    const auto from = request.GetFromHeader();
    const std::wstring target = dialog->GetTargetUri();
    if (!from || HeaderText(from) != target) return false;
    CPGroupManager& pgroups = m_owner->GetAccountManager()->GetPGroupManager();
    const CPersonalGroupPtr group = pgroups.FindGroupByUri(target);
    if (!group || group->messageReceivePolicy == 3) return false;
    if (group->memberListState == PGroupMembersFailed) {
        zqsys::LogBizError3(L"Biz.ConversationManager.DoReceiveMessage.group->MemberLoadStatus = failed.",
                            L"获取成员列表失败", L"");
        return false;
    }
    if (group->memberListState == PGroupMembersNotLoaded) pgroups.EnsureMemberList(group, [](const CAsyncResult&) {});
    // The state is read again because EnsureMemberList may have changed it. The less-than test
    // relies on the order of the state values: those before PGroupMembersLoaded count as still
    // waiting.
    if (group->memberListState < PGroupMembersLoaded) {
        // Held until the member list is in: the personal-group manager delivers them when its request ends.
        zqsys::LogBizError3(L"Biz.ConversationManager.DoReceiveMessage.group->MemberLoadStatus != loaded.",
                            L"群成员未获取完毕等待中", L"");
        dialog->pendingGroupMessages.push_back(message);
        return false;
    }
    pgroups.GetImpl()->DeliverGroupMessage(group, dialog, message);
    return true;
}

// Passes a row of checks and sends only if all hold: basic presence 100, a loaded configuration
// with the option on, an incoming message that is not itself automatic, and a single non-robot
// peer in an IM dialog.
void CConversationManagerImpl::SendAutoReply(const CImDialogPtr& dialog, const Request& request) {
    CAccountManager& manager = *m_owner->GetAccountManager();
    const CUserPtr& user = manager.GetUserManager().GetUser();
    if (user->m_presence.GetBasicValue() != 100) return;
    if (!manager.GetConfigurationManager().HasSet()) return;
    const CUserConfiguration& settings = manager.GetConfigurationManager().GetSet().user;
    if (!settings.AutoReplyEnabled || HasEvent(request, L"auto-reply")) return;
    if (dialog->kind != DialogKindIm || dialog->participants.size() != 1) return;
    const CContactPtr& peer = dialog->participants.front();
    if (!peer || peer->Uri().GetType() == COvtUri::TypeRobot) return;
    // The index comes from the settings and may not fit the list: with three texts, 0 to 2 pass,
    // while -1 and 3 end without a reply.
    if (settings.AutoReplyIndex < 0 || static_cast<size_t>(settings.AutoReplyIndex) >= settings.AutoReplies.size()) {
        return;
    }
    CImMessagePtr reply =
        SendImMessage(dialog, settings.AutoReplies[static_cast<size_t>(settings.AutoReplyIndex)], 0, SendAutoReplyFlag);
    if (!reply) return;
    // Gives the reply a time before the host shows it; the date in the server's answer replaces it
    // later if there is one.
    reply->time = zqsys::GetTickCountMs().GetCount();
    GetFacade()->OnDialogMessageNotice(dialog, reply);
}

}  // namespace zqbiz
