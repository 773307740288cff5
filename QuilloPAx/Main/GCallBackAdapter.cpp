/*
 * Turns events of the zqlib core into MsgMgr broadcasts, direct calls to the UI modules and COM
 * events for the container. SessionHandlers and PGroupHandlers build the function tables through
 * which the core reaches the handlers. Records arrive by value, but the texts in them stay the
 * core's, so a handler copies with Text whatever has to outlive the call. Message boxes and the
 * cancelling of a logon are posted with PostSignal, to run once the core's callback has returned.
 * Several handlers drop their event unless a user is logged in; logon state changes and
 * verification requests are handled regardless.
 */
#include "QuilloPAx/Main/GCallBackAdapter.h"

#include <zqlib/zqlib.h>

#include <string>

#include "QuilloPAx/Main/CertiCode.h"
#include "QuilloPAx/Main/Login.h"
#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MsgBox.h"

namespace GCallBackAdapter {
namespace {

constexpr wchar_t kProductName[] = L"Quillo企业版";

// Copies the core's text and turns null into an empty string, since constructing a std::wstring
// from a null pointer is undefined.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

bool LoggedIn() { return Login::Instance().IsLoggedIn(); }

// Passes false as the last argument of Notify. Failed sends and incoming group messages call
// MsgMgr::Notify themselves with true, so they don't go through this helper.
void NotifyNow(unsigned long id, boost::any value) { MsgMgr::Notify(id, std::move(value), false); }

void RaisePreLogout(int32_t agent, int state, int previous) {
    // One lost logon can reach this twice: a change from 4 to 16 with reason 1 calls it from
    // OnLogonStatusChangedSignal and again from OnNewState. The claim on the agent decides whether
    // the message goes out, so callers needn't track that themselves.
    if (Login::Instance().ClaimPreLogout(agent)) NotifyNow(PRE_LOGOUT_MSG, MsgValue::LogonState(state, previous));
}

// Step 3 of a logon state change: what the new state means.
void OnNewState(int32_t agent, const _ZqLogonStatusChangedArgs& a, const std::wstring& reasonText) {
    // The states as handled here: 2 is logging on, 4 logged on, 8 logging off, 16 disconnected and
    // 0 offline. What 0 means depends on the state before it.
    switch (a.state) {
    case 4:
        ZQLOG_MESSAGE(L"MsgMgr::Notify : LOGIN_SUCCESS_MSG");
        NotifyNow(LOGIN_SUCCESS_MSG, MsgValue::LogonState(4, a.previousState));
        break;
    case 2:
        ZQLOG_MESSAGE(L"MsgMgr::Notify : LOGINING_MSG");
        NotifyNow(LOGINING_MSG, MsgValue::LogonState(2, a.previousState));
        break;
    case 8:
        ZQLOG_MESSAGE(L"正在注销!");
        break;
    case 16:
        ZQLOG_WARNING(L"zq_logon_status_disconnected!");
        // Only a drop from the logged-on state counts as a logout. A connection lost while still
        // logging on, from 2 to 16, is just logged.
        if (a.previousState == 4) {
            ZQLOG_MESSAGE(L"MsgMgr::Notify : PRE_LOGOUT_MSG");
            RaisePreLogout(agent, 16, a.previousState);
        }
        break;
    case 0:
        // Offline after 8 is a finished logout, after 2 a logon that didn't succeed, and after
        // anything else, such as 16, it is reported as a failed logon straight away without a box.
        if (a.previousState == 8) {
            ZQLOG_MESSAGE(L"注销成功！");
            ZQLOG_MESSAGE(L"MsgMgr::Notify : PRE_LOGOUT_MSG");
            RaisePreLogout(agent, 0, 8);
        } else if (a.previousState == 2) {
            // A logon attempt that ends for a reason other than 16 raises neither a box nor
            // LOGIN_FAILED_MSG at this point.
            if (a.reason != 16) break;
            const int code = a.resultCode;
            if (code == 10011401 || code == 10032401) {
                ZQLOG_ERROR(L"账号或密码错误!");
                // The box is modal, so it is posted instead of holding up the core inside its
                // callback. LOGIN_FAILED_MSG follows once the user has closed the box.
                MsgMgr::PostSignal([] {
                    ShowErrorMsgBox(Util::GetVisibleMainWindow(), L"账号或密码错误!", kProductName);
                    NotifyNow(LOGIN_FAILED_MSG, MsgValue::LogonState(0, 2));
                });
            } else if (code % 1000 == 420 || code % 1000 == 421) {
                // The service wants a verification code, which comes through slot 13: this logon ends here.
                // Cancelling deletes the agent, so it waits for a later turn.
                MsgMgr::PostSignal([] { UiModules::MainPanel().CancelLogon(); });
            } else {
                const std::wstring text = reasonText.empty() ? L"网络错误，请检查网络设置后再试！" : reasonText;
                ZQLOG_ERROR(L"%ls", text);
                // The text is captured by value because the lambda runs after this function's
                // strings are gone.
                MsgMgr::PostSignal([text] {
                    ShowErrorMsgBox(Util::GetVisibleMainWindow(), text, L"");
                    NotifyNow(LOGIN_FAILED_MSG, MsgValue::LogonState(0, 2));
                });
            }
        } else {
            ZQLOG_MESSAGE(L"MsgMgr::Notify : LOGIN_FAILED_MSG");
            NotifyNow(LOGIN_FAILED_MSG, MsgValue::LogonState(0, a.previousState));
        }
        break;
    default:
        ZQLOG_WARNING(L"LoginStateChange: Unknown new Status!!");
        break;
    }
}

void OnUserPortraitChanged(int32_t, _ZqPortraitChangedArgs args) {
    NotifyNow(USER_PORTRAIT_CHANGED_MSG, boost::any());
    CQuilloMain::Instance().GetEventsProxy().Fire_MyPortraitChanged();
    // The pointer refers to this handler's own copy of the record, which ends with the call. A
    // module that needs the data later has to copy it; the same goes for the other handlers that
    // pass &args.
    UiModules::RichText().OnMyPortraitChanged(&args);
}

void OnContactChanged(int32_t, int32_t contactId, int32_t kind) {
    UiModules::Contacts().OnContactChanged(contactId, kind);
}

// Accepts the event and does nothing. Its slot still holds a callable function, unlike the slots
// set to nullptr in the tables below.
void OnBlacklistChanged(int32_t, _ZqBlacklistChangedArgs) {}

void OnContactPortraitChanged(int32_t, _ZqPortraitChangedArgs args) {
    UiModules::RichText().OnContactPortraitChanged(&args);
}

void OnAddBuddyApplication(int32_t, _ZqAddBuddyApplicationArgs args) {
    UiModules::Contacts().OnAddBuddyApplication(&args);
}

void OnMessageSendFailed(int32_t, _ZqMessageSendFailedArgs a) {
    if (!LoggedIn()) return;
    // The reason and the message text are copied into the value here, so it doesn't depend on the
    // core's buffers.
    MsgMgr::Notify(MESSAGE_SEND_FAILED_MSG,
                   MsgValue::MessageSendFailed(a.dialog, a.time, Text(a.reason), a.senderContactId, Text(a.text),
                                               a.messageType),
                   true);
}

void OnParticipantEntered(int32_t, _ZqParticipantChangedArgs args) {
    if (LoggedIn()) NotifyNow(PARTICIPANT_ENTERED_MSG, MsgValue::ParticipantChanged(args));
}

void OnParticipantLeft(int32_t, _ZqParticipantChangedArgs args) {
    if (LoggedIn()) NotifyNow(PARTICIPANT_LEFT_MSG, MsgValue::ParticipantChanged(args));
}

void OnContactGroupChanged(int32_t, _ZqContactGroupChangedArgs args) {
    UiModules::Contacts().OnContactGroupChanged(&args);
}

void OnDialogMessageNotice(int32_t, _ZqDialogMessageNoticeArgs a) {
    if (LoggedIn()) NotifyNow(DIALOG_MESSAGE_NOTICE_MSG, MsgValue::DialogMessageNotice(a.dialog, a.time, Text(a.text)));
}

void OnWeatherReport(int32_t, const wchar_t*, int32_t, const _ZqWeatherReportItem*) {}
void OnDialogContactNotice(int32_t, int32_t, int32_t) {}
void OnDialogNotice(int32_t, int32_t) {}

void OnIvrDialogChanged(int32_t agent, _ZqIvrDialogArgs args) {
    UiModules::Conversations().OnIvrDialogChanged(agent, &args);
}

void OnIvrParticipants(int32_t agent, _ZqIvrParticipantsArgs args) {
    UiModules::Conversations().OnIvrParticipants(agent, &args);
}

void OnFileTransfer(int32_t, _ZqFileTransferArgs a) {
    if (LoggedIn())
        NotifyNow(FILE_TRANSFER_MSG, MsgValue::FileTransfer(a.transferId, a.dialog, a.contactId, a.state, a.value));
}

void OnSystemMessage(int32_t, _ZqSystemMessageArgs args) { CQuilloMain::Instance().OnSystemMessage(&args); }

void Reserved(int32_t) {}

void OnPGroupLoadStatus(int32_t, _ZqPGroupLoadStatusArgs args) { UiModules::Groups().DataLoadStatusChanged(&args); }

void OnPGroupModified(int32_t, _ZqPGroupModifyArgs args) {
    // Only the broadcast depends on being logged in; the Groups module gets the change either way.
    // Its Data call comes before its On call, the same order as in OnPGroupChanged and
    // OnGroupMemberChangedSignal.
    if (LoggedIn()) NotifyNow(PGROUP_MODIFIED_MSG, MsgValue::PGroupModified(args));
    UiModules::Groups().DataGroupModified(&args);
    UiModules::Groups().OnGroupModified(&args);
}

void OnPGroupMemberModified(int32_t, _ZqPGroupMemberModifyArgs args) {
    UiModules::Groups().DataMemberInfoChanged(&args);
}

void OnPGroupChanged(int32_t, _ZqPGroupChangedArgs args) {
    UiModules::Groups().DataGroupInfoChanged(&args);
    UiModules::Groups().OnGroupInfoChanged(&args);
    // Tests one bit of the change mask: bits 10 (8 + 2) asks for the group's portrait, bits 7
    // doesn't.
    if (args.bits & 8) UiModules::RichText().OnGroupPortraitNeeded(args.group);
}

void OnPGroupMessageReceived(int32_t, _ZqPGroupMessageArgs a) {
    if (!LoggedIn()) return;
    MsgMgr::Notify(PGROUP_MESSAGE_RECEIVED_MSG,
                   MsgValue::PGroupMessageReceived(a.group, a.member, Text(a.text), a.time, a.messageType), true);
}

void OnInviteJoinPGroup(int32_t, _ZqIviteJoinPGroupArgs args) { UiModules::Groups().OnInvitation(&args); }
void OnApproveResult(int32_t, _ZqApproveResultArgs args) { UiModules::Groups().OnJoinResult(&args); }
void OnApplyJoinPGroup(int32_t, _ZqApplyJoinPGroupArgs args) { UiModules::Groups().OnJoinApplication(&args); }
void OnMemberDestroy(int32_t, _ZqMemberDestroyArgs) { UiModules::Groups().IgnoreEvent(); }
void OnPGroupMember(int32_t, _ZqPGroupMemberArgs) { UiModules::Groups().IgnoreEvent(); }

void OnPGroupMessageSendFailed(int32_t, _ZqPGroupMessageSendFailedArgs a) {
    if (!LoggedIn()) return;
    MsgMgr::Notify(PGROUP_MESSAGE_SEND_FAILED_MSG,
                   MsgValue::PGroupMessageSendFailed(a.group, a.time, Text(a.reason), Text(a.text), a.messageType),
                   true);
}

void OnPGroupPortraitChanged(int32_t, _ZqPGroupPortraitArgs args) {
    UiModules::RichText().OnGroupPortraitChanged(Text(args.address), &args);
}

}  // namespace

// Handles a logon change in steps: copy the text, record an agent that went offline, act on the
// reason, then let OnNewState act on the state. Reason 2 ends before that last step, reason 4
// postpones it, and the others go straight on to it.
void OnLogonStatusChangedSignal(int32_t agent, _ZqLogonStatusChangedArgs args) {
    const std::wstring reasonText = Text(args.text1);
    ZQLOG_MESSAGE(L"LogonStatusChanged %d -> %d Reason: %d  error_code.status: [%d] reason: [%ls] !",
                  args.previousState, args.state, args.reason, args.resultCode, reasonText);
    // Runs before the reason is looked at, so Login knows the agent is offline on each path,
    // including those that return early or post their work.
    if (args.state == 0) Login::Instance().OnAgentOffline(agent);
    switch (args.reason) {
    case 2:
        // Announces the logout and stops, so OnNewState neither logs this change nor shows a box
        // for it.
        RaisePreLogout(agent, args.state, args.previousState);
        return;
    case 4:
        // The lambda below captures the whole record, so the pointers are cleared to keep dangling
        // ones out of the copy. The reason text travels in reasonText.
        args.text1 = args.text2 = nullptr;  // the texts are the core's, valid during this call only
        // The box and what follows keep their order, after this callback has returned.
        MsgMgr::PostSignal([agent, args, reasonText] {
            ShowWarningMsgBox(Util::GetVisibleMainWindow(), L"注销了Quillo服务", kProductName);
            OnNewState(agent, args, reasonText);
        });
        return;
    // Unlike reason 2, this one continues to OnNewState after announcing the logout.
    case 1:
        RaisePreLogout(agent, args.state, args.previousState);
        break;
    default:
        break;
    }
    OnNewState(agent, args, reasonText);
}

void UserInfoChangedSignal(int32_t agent, int32_t kind) {
    ZQLOG_MESSAGE(L"arg.properties: %d", kind & 0xFF);
    if (!LoggedIn()) return;
    NotifyNow(USER_INFO_CHANGED_MSG, boost::any());
    IQuilloMainEventsProxy& proxy = CQuilloMain::Instance().GetEventsProxy();
    // The queries below use the agent Login holds now, not the one passed in with the event.
    const int32_t current = Login::Instance().GetAgent();
    // Presence is queried only when bit 1 is set, while nickname and mood phrase are sent for any
    // kind. Kind 1 can therefore fire three events, and kind 4 only the last two.
    if (kind & 1) {
        if (_ZqMyPresence* presence = ZqQueryPresence(current)) {
            ZQLOG_MESSAGE(L"发送状态变化: Fire_OnUserPresenceChange: Presence:%d Desc: %ls. ", presence->value,
                          Text(presence->desc));
            proxy.Fire_OnUserPresenceChange(static_cast<unsigned long>(presence->value), presence->desc);
            // The query hands over an allocated record. It is freed after the event is fired,
            // because desc points into it; the personal info below follows the same order.
            ZqFreePresence(presence);
        }
    }
    if (_ZqPersonalInfo* info = ZqQueryPersonalInfo(current)) {
        proxy.Fire_MyNickNameChanged(info->nickname);
        proxy.Fire_ComMoodPhraseChanged(info->impresa);
        ZqFreePersonalInfo(info);
    }
    (void)agent;
}

void OnContactsInfoChangedSignal(int32_t, int32_t count, const _ZqContactsInfoItem* items) {
    if (!LoggedIn()) return;
    ZQLOG_MESSAGE(L"OnContactsInfoChangedSignal");
    // The three modules share the core's array one after another, and count is the number of items
    // in it.
    UiModules::RichText().OnContactsInfoChanged(count, items);
    UiModules::Contacts().UpdateContactList(count, items);
    UiModules::Conversations().NotificationContactsInfo(count, items);
}

void OnMessageReceivedSignal(int32_t, _ZqMessageReceivedArgs a) {
    if (!LoggedIn()) return;
    ZQLOG_TRACE(L"收到消息！");
    NotifyNow(MESSAGE_RECEIVED_MSG,
              MsgValue::MessageReceived(a.dialog, a.time, a.senderContactId, Text(a.text), a.messageType));
}

void OnRequireCertificateCode(int32_t, _ZqCertificateCodeArgs args) {
    ZQLOG_MESSAGE(L"Require Certificate Code.");
    // The request is copied before posting, because args is gone when the lambda runs. If two
    // requests arrive before the first posted call, the later one overwrites the earlier, and the
    // dialog opens with the later one.
    CertiCode::Instance().SetRequest(&args);
    MsgMgr::PostSignal([] { CertiCode::Instance().ShowCodeDialog(); });
}

void OnGroupMemberChangedSignal(int32_t, _ZqPGroupMemberChangedArgs args) {
    ZQLOG_MESSAGE(L"recv callback!");
    UiModules::Groups().DataMemberChanged(&args);
    UiModules::Groups().OnMemberChanged(&args);
}

// The empty braces zero the whole table first, so a slot that is not assigned below stays null.
// Assigning by member name ties a handler to its slot independent of the line order here; the
// compiler checks that the signature fits.
_ZqSessionEventHandlers SessionHandlers() {
    _ZqSessionEventHandlers h{};
    h.OnLogonStatusChanged = &OnLogonStatusChangedSignal;
    h.OnUserInfoChanged = &UserInfoChangedSignal;
    h.OnUserPortraitChanged = &OnUserPortraitChanged;
    h.OnContactChanged = &OnContactChanged;
    h.OnContactsInfoChanged = &OnContactsInfoChangedSignal;
    h.OnBlacklistChanged = &OnBlacklistChanged;
    h.OnContactPortraitChanged = &OnContactPortraitChanged;
    h.OnAddBuddyApplication = &OnAddBuddyApplication;
    h.OnMessageReceived = &OnMessageReceivedSignal;
    h.OnMessageSendFailed = &OnMessageSendFailed;
    h.OnParticipantEntered = &OnParticipantEntered;
    h.OnParticipantLeft = &OnParticipantLeft;
    h.OnContactGroupChanged = &OnContactGroupChanged;
    h.OnRequireCertificateCode = &OnRequireCertificateCode;
    h.OnDialogMessageNotice = &OnDialogMessageNotice;
    h.OnWeatherReport = &OnWeatherReport;
    h.OnDialogContactNotice = &OnDialogContactNotice;
    h.OnDialogNotice = &OnDialogNotice;
    h.OnIvrDialogChanged = &OnIvrDialogChanged;
    h.OnIvrParticipants = &OnIvrParticipants;
    h.OnFileTransfer = &OnFileTransfer;
    // No handler is installed for this event or for OnDialoglessMessage, while the reserved slots
    // get a function that does nothing.
    h.OnFileToPhone = nullptr;
    h.OnSystemMessage = &OnSystemMessage;
    h.Reserved23 = &Reserved;
    h.Reserved24 = &Reserved;
    h.OnDialoglessMessage = nullptr;
    return h;
}

// Counterpart of SessionHandlers for group events, also returned by value. It holds plain function
// pointers and no state, so a copy stays valid as long as the library is loaded.
_ZqPGroupEventHandlers PGroupHandlers() {
    _ZqPGroupEventHandlers h{};
    h.OnPGroupLoadStatus = &OnPGroupLoadStatus;
    h.OnPGroupModified = &OnPGroupModified;
    h.OnPGroupMemberModified = &OnPGroupMemberModified;
    h.OnPGroupChanged = &OnPGroupChanged;
    h.OnPGroupMemberChanged = &OnGroupMemberChangedSignal;
    h.OnPGroupNotice = nullptr;
    h.OnPGroupMessageReceived = &OnPGroupMessageReceived;
    h.OnInviteJoinPGroup = &OnInviteJoinPGroup;
    h.OnApproveResult = &OnApproveResult;
    h.OnApplyJoinPGroup = &OnApplyJoinPGroup;
    h.OnMemberDestroy = &OnMemberDestroy;
    h.OnPGroupMember = &OnPGroupMember;
    // The approval and result events for invitations have no handler; incoming invitations, join
    // requests and join results do.
    h.OnApproveInviteJoinInput = nullptr;
    h.OnApproveInviteJoinResult = nullptr;
    h.OnInviteJoinResult = nullptr;
    h.OnPGroupMessageSendFailed = &OnPGroupMessageSendFailed;
    h.OnPGroupPortraitChanged = &OnPGroupPortraitChanged;
    return h;
}

}  // namespace GCallBackAdapter
