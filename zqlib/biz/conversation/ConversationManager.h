// The conversations of one agent. A conversation (CImConversation) is what the host shows as one chat window; a
// dialog (CImDialog) is its protocol session: through the agent's main QLP connection or, when that is one of the
// two TCP kinds, through a QLP connection of its own to a chat server (StartChat, REGISTER, InviteBuddy), with the
// INVITE path as the fall-back. CConversationManager is the facade the exported functions and the neighbouring
// managers call; it owns the nine signals through which conversation events leave, in this order. The
// implementation keeps the conversation list, the counters and the keep-alive timers.
//
// A dialog owns its chat-server user agent and the scoped connections to that user agent's signals; their slots
// hold the dialog weakly and reach the manager through the agent's session held weakly, so nothing of a closed
// chat or a deleted agent runs. Answer handlers hold the dialog (shared) and the session (weakly).
// Host thread only; no locks.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/entity/Contact.h"
#include "zqlib/biz/entity/Message.h"
#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/protocol/qlp/QlpStack.h"
#include "zqlib/protocol/qlp/QlpUserAgent.h"

namespace zqprotocol::web {
struct THttpResponseResult;
}
namespace zqsys::xml {
class CXmlElement;
}

namespace zqbiz {

class CConversationManager;
class CImConversation;
class CPersonalGroup;
class CImDialog;
struct TLogonStatusChangedArgs;

using CImMessagePtr = std::shared_ptr<CImMessage>;
using CImDialogPtr = std::shared_ptr<CImDialog>;
using CImConversationPtr = std::shared_ptr<CImConversation>;

// Dialog status values.
enum EDialogStatus : int32_t {
    DialogIdle = 0,
    DialogSettingUp = 1,
    DialogEstablished = 2,
    DialogClosed = 3,
};

// Dialog kinds.
enum EDialogKind : int32_t { DialogKindIm = 1, DialogKindGroup = 2 };

// The personal-group message kind of received and answered group messages.
inline constexpr EMessageType MessageTypeGroupIm = 0xF000;
// The kind of a direct SMS received outside a dialog.
inline constexpr EMessageType MessageTypeDirectSms = 0x1000000;

// Feature-flag bits that decide what a chat-server REGISTER announces.
enum : uint32_t {
    FeatureRichText = 0x1,
    FeatureNudge = 0x2,
    FeatureShareBackground = 0x4,
};

// Result-code bases of the stranger queries and the contact report.
inline constexpr int32_t kStrangerAbilityBase = 30172000;
inline constexpr int32_t kStrangerPictureBase = 30162000;
inline constexpr int32_t kContactReportBase = 30191000;

// A contact report: the reported source, content, description and SS texts and the report-type flags (0x01,
// 0x02, 0x04).
struct TContactReport {
    std::wstring sourceUri;
    std::wstring content;
    std::wstring description;
    std::wstring ss;
    uint8_t types = 0;
};

// A report of an illegal URL.
struct TUrlReport {
    std::wstring targetUri;
    std::wstring targetUserType;
    std::wstring message;
    std::wstring url;
};

struct TDialogStatusChangedArgs {
    int32_t oldStatus = 0;
    int32_t newStatus = 0;
    int32_t code = 0;
};

// A message waiting while its dialog is being set up, with the format it was given.
struct TQueuedMessage {
    CImMessagePtr message;
    int32_t format = 0;
};

class CImConversation {
  public:
    CImConversation(int32_t conversationId, int32_t callId) : callId(callId), conversationId(conversationId) {}
    virtual ~CImConversation() = default;

    // The dialog of the smallest id (the current dialog); empty once the dialog map was emptied by a close.
    virtual CImDialogPtr GetFirstDialog() const;
    // Inserts the dialog; an id already present keeps its old dialog.
    void AddDialog(const CImDialogPtr& dialog);

    int32_t callId = 0;
    int32_t conversationId = 0;
    std::map<int32_t, CImDialogPtr> dialogs;
};

class CImDialog {
  public:
    CImDialog(int32_t dialogId, const CImConversationPtr& conversation);
    virtual ~CImDialog();
    CImDialog(const CImDialog&) = delete;
    CImDialog& operator=(const CImDialog&) = delete;

    // Status neither idle nor closed, a chat-server user agent, and its connection connected.
    bool IsSessionReady() const;
    const boost::shared_ptr<zqprotocol::qlp::CQlpUserAgent>& GetUserAgent() const { return userAgent; }
    // The owning conversation's call id; 0 once the conversation is gone.
    int32_t GetCallId() const;
    CImConversationPtr GetConversation() const { return conversation.lock(); }
    // Without a chat-server user agent: the stored target; with one: the temporary-group URI for two or more
    // participants, else the first participant's URI (the temporary-group URI without participants).
    std::wstring GetTargetUri() const;
    bool HasParticipant(const CContact& contact) const;
    // Lets go of the chat-server connection: its slots first, then the connection is closed and released.
    void ReleaseUserAgent();

    std::vector<CContactPtr> participants;
    std::vector<std::wstring> memberUris;
    std::vector<CContactPtr> invitees;
    std::wstring targetUri;
    std::wstring source;
    int32_t richText = 0;
    int32_t inFlight = 0;
    std::list<TQueuedMessage> queue;
    std::vector<CImMessagePtr> pendingGroupMessages;
    std::weak_ptr<CImConversation> conversation;
    boost::shared_ptr<zqprotocol::qlp::CQlpUserAgent> userAgent;
    int32_t kind = DialogKindIm;
    int32_t cseq = 0;
    uint8_t peerPresent = 0;
    int32_t status = DialogIdle;
    uint8_t closeRequested = 0;
    std::wstring inviteId;
    int32_t expires = 0;
    int32_t dialogId = 0;
    uint8_t stranger = 0;
    uint8_t nudge = 0;
    uint8_t shareBackground = 0;
    uint8_t multiparty = 0;
    std::wstring tempGroupUri;
    // The chat-server user agent's request and failure slots; they go with the user agent.
    boost::signals2::scoped_connection requestLink;
    boost::signals2::scoped_connection failureLink;
};

// How SendMessage was asked to send: an automatic reply, and which one-time resends it already had.
enum : uint32_t {
    SendAutoReplyFlag = 0x1,
    SendResent202 = 0x2,
    SendResent481 = 0x4,
};

class CConversationManagerImpl : public biz_manager_impl_base<CConversationManager> {
  public:
    using Request = zqprotocol::qlp::CQlpRequest;
    using RequestPtr = std::shared_ptr<zqprotocol::qlp::CQlpRequest>;
    using Package = zqprotocol::qlp::TUplinkQlpPackage;
    using Handler = zqprotocol::qlp::QlpResultCallback;

    ~CConversationManagerImpl() override;

    // Model (conversations and dialogs).
    CImConversationPtr CreateConversation(const std::vector<CContactPtr>& participants, int32_t callId);
    CImConversationPtr CreateConversationWithContact(const CContactPtr& contact, int32_t callId);
    // Appends a new conversation with the next ids and its first dialog (kind 1, idle); returns the dialog.
    CImDialogPtr AddNewConversation(int32_t callId);
    // A conversation whose dialog (kind 2) targets the group's URI; no participant or invitee.
    CImConversationPtr CreateGroupConversation(const std::shared_ptr<CPersonalGroup>& group, int32_t callId);
    // The group's conversation: the open one, else a new one whose dialog is invited on the main connection;
    // empty while the user is invited, applying or refused.
    CImConversationPtr OpenGroupConversation(const std::shared_ptr<CPersonalGroup>& group);
    CImConversationPtr StartConversationWithContact(const CContactPtr& contact);
    CImConversationPtr StartConversation(const std::vector<CContactPtr>& contacts);
    void ReopenStrangerDialog(const CImDialogPtr& dialog);
    void SetDialogStatus(const CImDialogPtr& dialog, int32_t status, int32_t code);
    void RemoveConversation(const CImConversationPtr& conversation);
    // The next value of the main user agent's call-id counter (the manager's own counter without one).
    int32_t NextCallId();
    bool IsTcpMain() const;
    bool IsSignedIn() const;

    // Look-ups (current dialogs only, oldest conversation first).
    CImConversationPtr FindConversationByCallId(int32_t callId) const;
    CImDialogPtr FindDialogById(int32_t dialogId) const;
    CImConversationPtr FindConversationByInviteId(const std::wstring& id) const;
    CImConversationPtr FindDialogByTarget(const std::wstring& uri) const;
    CImConversationPtr FindConversationByContact(int32_t contactId) const;
    CImConversationPtr QueryCurrentDialog(int32_t conversationId) const;
    CImConversationPtr QueryOwnerConversation(int32_t dialogId) const;
    // The conversation of an incoming request: by call id, else by the dialog target equal to F.
    CImConversationPtr ConversationOfRequest(const Request& request) const;

    // Chat-server sessions.
    void StartChat(const CImDialogPtr& dialog);
    // Host, port and credential of an A header's "address" and "credential" for the main connection's type.
    bool ParseAddressCredential(const zqprotocol::qlp::CQlpHeader* header, std::wstring& host, uint16_t& port,
                                std::wstring& credential) const;
    static bool ParseAddressCredential(const zqprotocol::qlp::CQlpHeader* header, int32_t connectionType,
                                       std::wstring& host, uint16_t& port, std::wstring& credential);
    void ConnectChatServer(const CImDialogPtr& dialog, const std::wstring& host, uint16_t port,
                           const std::wstring& credential);
    void OnChatServerConnected(const CImDialogPtr& dialog, const zqprotocol::qlp::TQlpConnectionResult& result,
                               const std::wstring& credential);
    void RegisterAtChatServer(const CImDialogPtr& dialog, const std::wstring& credential);
    void OnChatServerRegisterResponse(const CImDialogPtr& dialog, const Package& package);
    void SendInviteBuddy(const CImDialogPtr& dialog);
    void SendInvite(const CImDialogPtr& dialog);
    void OnInviteResponse(const CImDialogPtr& dialog, const Package& package);
    void SendAck(const CImDialogPtr& dialog);
    static void ApplySupportedHeaders(const zqprotocol::qlp::CQlpMessage& message, CImDialog& dialog);
    void FallBackToInvite(const CImDialogPtr& dialog);
    void OnDialogConnectionError(const CImDialogPtr& dialog);
    // Sends BYE; the handler (may be empty) receives its outcome.
    void SendBye(const CImDialogPtr& dialog, const Handler& handler);

    // In-dialog requests and replies.
    RequestPtr SendRequestInDialog(const CImDialogPtr& dialog, const std::wstring& method, int32_t callId,
                                   int32_t cseq);
    // Creates a request in the dialog with its next CSeq.
    RequestPtr CreateInDialog(const CImDialogPtr& dialog, const std::wstring& method);
    void SendInDialog(const CImDialogPtr& dialog, const RequestPtr& request, const Handler& handler);
    void ReplyInDialog(const CImDialogPtr& dialog, const Request& request, int code, const std::wstring& reason);
    // A response to the request, for the dialog's path; empty once the dialog's conversation is gone.
    std::shared_ptr<zqprotocol::qlp::CQlpResponse> CreateReplyInDialog(const CImDialogPtr& dialog,
                                                                      const Request& request, int code,
                                                                      const std::wstring& reason);
    void SendReplyInDialog(const CImDialogPtr& dialog, const std::shared_ptr<zqprotocol::qlp::CQlpResponse>& response);
    // A handler that runs f(impl, package) only while the agent lives.
    Handler Answer(const boost::function<void(CConversationManagerImpl&, const Package&)>& f);

    // Messages.
    CImMessagePtr SendImMessage(const CImDialogPtr& dialog, const std::wstring& markup, int32_t format,
                                uint32_t flags);
    void SendMessage(const CImDialogPtr& dialog, const CImMessagePtr& message, uint32_t flags);
    void OnSendMessageResponse(const CImDialogPtr& dialog, const CImMessagePtr& message, uint32_t flags,
                               const Package& package);
    void ApplyMessageResponse(const zqprotocol::qlp::CQlpResponse& response, CMessage& message);
    // The id of a message without XI: the MD5 of the text, the local time, the sender, the microsecond time and
    // this agent's counter, as 32 lower-case hex digits.
    std::wstring ComputeMessageId(const CMessage& message);
    void SaveMessageToHistory(const CMessagePtr& message);
    void DoReceiveMessage(const Request& request, const CImDialogPtr& dialog);
    bool IsRefusedStranger(const Request& request, const CImDialog& dialog);
    bool IsSenderAccepted(const Request& request, const CImDialog* dialog);
    // A personal-group dialog's message: raises the group-message signal when the group's member list is in (else
    // holds the message in the dialog, asking for the list when none was asked); true when it was delivered.
    bool ReceiveGroupMessage(const Request& request, const CImDialogPtr& dialog, const CImMessagePtr& message);
    // The sender's address: SO only behind a relay (a group F, two or more participants, a stranger dialog);
    // otherwise F.
    static std::wstring SenderOf(const Request& request, const CImDialog* dialog);
    CImMessagePtr BuildReceivedMessage(const Request& request, const CImDialog* dialog, const CContactPtr& sender);
    void SendAutoReply(const CImDialogPtr& dialog, const Request& request);
    // Sends the queued messages in order and empties the queue.
    void FlushQueue(const CImDialogPtr& dialog);
    // Reports every queued message of the dialog as failed once and empties the queue.
    void FailQueue(const CImDialogPtr& dialog);

    // Incoming requests.
    void OnRequest(const zqprotocol::qlp::TDownlinkQlpPackage& package);
    void OnDialogRequest(const Request& request, const CImDialogPtr& dialog);
    void DispatchMessageByEvent(const Request& request);
    void OnDirectSms(const Request& request);
    void SaveDirectSmsToHistory(const CMessage& message, const std::wstring& mobileNo);
    void OnChatServerInvite(const Request& request);
    void OnInvite(const Request& request);
    static std::vector<std::wstring> ParseUserLines(const std::wstring& body);
    void AnswerInvite(const Request& request, const CImDialogPtr& dialog);
    void OnNotify(const Request& request, const CImDialogPtr& dialog);
    void OnParticipantEvents(const CImDialogPtr& dialog, const Request& request);
    void OnBye(const Request& request, const CImDialogPtr& dialog);
    void OnInfo(const Request& request, const CImDialogPtr& dialog);
    void ReplyMain(const Request& request, int code, const std::wstring& reason);

    // Multi-party chats and temporary groups.
    static bool IsTemporaryGroup(const CImDialog& dialog);
    void AddParticipants(const CImDialogPtr& dialog, const std::vector<CContactPtr>& contacts);
    void CreateTemporaryGroup(const CImDialogPtr& dialog);
    void AddParticipant(const CImDialogPtr& dialog, const CContactPtr& contact);
    void UpgradeSession(const CImDialogPtr& dialog);
    void OnUpgradeSession(const zqsys::xml::CXmlElement& element, const CImDialogPtr& dialog);

    // SMS through conversations.
    std::shared_ptr<CSmsMessage> SendSmsMessage(const CImDialogPtr& dialog, const std::wstring& text, bool longSms);
    void OnSmsResponse(const std::shared_ptr<CSmsMessage>& message, const Package& package);
    void ForwardToSms(const CImMessagePtr& message, const CContactPtr& sender, const CImDialogPtr& dialog);
    void SendCCToSms(const std::wstring& text, const CContactPtr& sender, bool longSms);

    // Strangers.
    CImConversationPtr OpenStrangerConversation(const std::wstring& uri);
    CImConversationPtr CreateStrangerConversation(const CContactPtr& contact);
    void GetStrangerConversationAbility(const CImDialogPtr& dialog, const AsyncCompletion& completion);
    void ValidateStrangerConversation(const AsyncCompletion& completion, const std::wstring& challengeId,
                                      const CImDialogPtr& dialog, const std::wstring& response);
    void SendDivoImQuery(const CImDialogPtr& dialog, const std::wstring& authorization, int32_t base,
                         const AsyncCompletion& completion);
    void FinishDivoImQuery(const CImDialogPtr& dialog, int32_t base, const AsyncCompletion& completion,
                           const Package& package);
    void OnDivoImRequest(const Request& request);
    void ReplyDivoIm(const Request& request, const CImDialogPtr& dialog, const std::wstring& reason);

    // Capabilities and reports.
    void OnOptions(const Request& request);
    void OnCapabilities(const CImDialogPtr& dialog, const Request& request);
    void InformContact(const AsyncCompletion& completion, const TContactReport& report);
    void InformUrl(const AsyncCompletion& completion, const TUrlReport& report);
    void PostReport(const std::wstring& url, const std::wstring& body,
                    int32_t (*codeOf)(const zqprotocol::web::THttpResponseResult&), const AsyncCompletion& completion);

    // Closing.
    void CloseConversation(bool force, const CImConversationPtr& conversation);
    void CloseAllConversations();
    bool CloseGuard(const CImDialogPtr& dialog);
    // Closes and forgets a closed chat's connection once its BYE was answered (or failed).
    void DropClosingAgent(const zqprotocol::qlp::CQlpUserAgent* userAgent);

    // Nudges, notices and keep-alive.
    void SendIsComposing(const CImDialogPtr& dialog, const std::wstring& state, const std::wstring& to);
    void SendNudge(const CImDialogPtr& dialog);
    void OnLoginStateChanged(const TLogonStatusChangedArgs& args);
    void StartChatKeepAlive(int32_t expires);
    void OnMainKeepAlive();
    void OnGroupKeepAlive();
    void OnChatKeepAlive();
    bool KeepAliveQualifies(const CImDialog& dialog) const;

    std::vector<CImConversationPtr> conversations;
    int32_t lastDialogId = 4096;
    int32_t lastConversationId = 8192;
    uint32_t mainKeepAliveTimer = 0;   // 270 s
    uint32_t groupKeepAliveTimer = 0;  // 600 s
    uint32_t chatKeepAliveTimer = 0;   // 0.7 x expires
    uint8_t chatKeepAliveStarted = 0;
    std::set<int32_t> deferredNudges;
    int32_t ownCallCounter = 0;  // call ids while the agent has no main user agent
    uint64_t messageCounter = 0;
    // Connections of closed chats that wait for their BYE's answer.
    std::vector<boost::shared_ptr<zqprotocol::qlp::CQlpUserAgent>> closingAgents;
    boost::signals2::scoped_connection requestLink;
    boost::signals2::scoped_connection loginLink;
};

class CConversationManager : public biz_manager_base<CConversationManager, CConversationManagerImpl> {
  public:
    CConversationManager(int32_t agentId, CSession* owner);
    ~CConversationManager() override;

    // Connects the request handler to the main connection and the login-state handler to the login manager.
    void Initialize();

    // Opens a chat with the contacts of these ids (unknown ids skipped); empty when none names a contact.
    CImConversationPtr OpenConversation(const std::vector<int32_t>& contactIds);
    CImConversationPtr FindOrCreateConversation(int32_t contactId);
    // The personal group's conversation, opened when needed; empty for a group the user has not joined.
    CImConversationPtr OpenGroupConversation(const std::shared_ptr<CPersonalGroup>& group) {
        return m_impl->OpenGroupConversation(group);
    }
    // Sends (status 0 or 2), queues (status 1) or drops (status 3) a message; empty for an empty dialog.
    CImMessagePtr SendImMessage(const CImDialogPtr& dialog, const std::wstring& markup, int32_t format,
                                uint32_t flags) {
        return m_impl->SendImMessage(dialog, markup, format, flags & SendAutoReplyFlag);
    }
    CImConversationPtr FindConversationByCallId(int32_t callId) const {
        return m_impl->FindConversationByCallId(callId);
    }
    CImDialogPtr FindDialogById(int32_t dialogId) const { return m_impl->FindDialogById(dialogId); }
    CImConversationPtr FindConversationByInviteId(const std::wstring& id) const {
        return m_impl->FindConversationByInviteId(id);
    }
    CImConversationPtr FindDialogByTarget(const std::wstring& uri) const { return m_impl->FindDialogByTarget(uri); }
    CImConversationPtr FindConversationByContact(int32_t contactId) const {
        return m_impl->FindConversationByContact(contactId);
    }
    CImConversationPtr QueryCurrentDialog(int32_t conversationId) const {
        return m_impl->QueryCurrentDialog(conversationId);
    }
    CImConversationPtr QueryOwnerConversation(int32_t dialogId) const {
        return m_impl->QueryOwnerConversation(dialogId);
    }
    void CloseConversation(bool force, const CImConversationPtr& conversation) {
        m_impl->CloseConversation(force, conversation);
    }
    void CloseAllConversations() { m_impl->CloseAllConversations(); }
    void SendNudge(const CImDialogPtr& dialog) { m_impl->SendNudge(dialog); }
    // Adds the contacts of these ids (unknown ids skipped) to the dialog's chat.
    void InviteParticipants(const CImDialogPtr& dialog, const std::vector<int32_t>& contactIds);
    // Sends the text as SMS to each participant of the dialog; the message is returned also when nothing went.
    std::shared_ptr<CSmsMessage> SendSmsMessage(const CImDialogPtr& dialog, const std::wstring& text, bool longSms) {
        return m_impl->SendSmsMessage(dialog, text, longSms);
    }
    CImConversationPtr OpenStrangerConversation(const std::wstring& uri);
    void GetStrangerConversationAbility(const CImDialogPtr& dialog, const AsyncCompletion& completion);
    void ValidateStrangerConversation(const AsyncCompletion& completion, const std::wstring& challengeId,
                                      const CImDialogPtr& dialog, const std::wstring& response);
    void InformContact(const AsyncCompletion& completion, const TContactReport& report);
    void InformUrl(const AsyncCompletion& completion, const TUrlReport& report);
    // Creates (does not send) a request in the dialog: on its chat-server connection when the session is ready,
    // else on the main connection.
    std::shared_ptr<zqprotocol::qlp::CQlpRequest> SendRequestInDialog(const CImDialogPtr& dialog,
                                                                       const std::wstring& method, int32_t callId,
                                                                       int32_t cseq) {
        return m_impl->SendRequestInDialog(dialog, method, callId, cseq);
    }
    const std::vector<CImConversationPtr>& GetConversations() const { return m_impl->conversations; }

    // The signals, in this order.
    boost::signals2::signal<void(const CImDialogPtr&, const TDialogStatusChangedArgs&)> OnDialogStatusChanged;
    boost::signals2::signal<void(const CImDialogPtr&)> OnStrangerDialogWaiting;
    boost::signals2::signal<void(const CImDialogPtr&, const CImMessagePtr&)> OnMessageReceived;
    boost::signals2::signal<void(const CImMessagePtr&, const std::wstring&)> OnMessageReceivedOutside;
    boost::signals2::signal<void(const CImDialogPtr&, const CMessagePtr&)> OnDialogMessageNotice;
    boost::signals2::signal<void(const CImDialogPtr&, const CContactPtr&)> OnNudgeReceived;
    boost::signals2::signal<void(const CImDialogPtr&, const CImMessagePtr&, const std::wstring&)> OnMessageSendFailed;
    boost::signals2::signal<void(const CImDialogPtr&, const CContactPtr&)> OnParticipantEntered;
    boost::signals2::signal<void(const CImDialogPtr&, const CContactPtr&)> OnParticipantLeft;
};

// The plain text of message markup (the texts of its top-level nodes).
std::wstring MarkupPlainText(const std::wstring& markup);
// <root><list><item uri="..."/>...</list></root> with one item per contact.
std::wstring UriListBody(const wchar_t* root, const wchar_t* list, const wchar_t* item,
                         const std::vector<CContactPtr>& contacts);
// Online, on a device that takes part in multi-party chats, and a chat partner.
bool IsMultipartyCapableContact(const CContact& contact);
// The report bodies and the result codes of their answers.
std::wstring ContactReportBody(const TContactReport& report);
std::wstring UrlReportBody(const TUrlReport& report);
int32_t ContactReportCode(const zqprotocol::web::THttpResponseResult& answer);
int32_t UrlReportCode(const zqprotocol::web::THttpResponseResult& answer);

}  // namespace zqbiz
