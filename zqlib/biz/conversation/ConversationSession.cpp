// Chat-server sessions: StartChat, the connection to the chat server, its REGISTER and InviteBuddy, and the
// INVITE path that serves the tunnel and every failure of the chat-server path.
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/conversation/ConversationWeak.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/protocol/qlp/QlpStack.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using namespace zqprotocol::qlp;

namespace {

constexpr const wchar_t* kInviteBody = L" s=session m=message ";

}  // namespace

CConversationManagerImpl::Handler CConversationManagerImpl::Answer(
    const boost::function<void(CConversationManagerImpl&, const Package&)>& f) {
    // Wraps a callback that wants the implementation into the plain Handler the stack calls. The
    // implementation is passed in on delivery, so callers capture the dialog or message they need
    // but not this.
    return ConversationWeak(m_owner, [f](CConversationManagerImpl& impl, const Package& package) { f(impl, package); });
}

// First step of the chat-server path: StartChat asks for a server address, ConnectChatServer opens
// the connection, RegisterAtChatServer signs on, and SendInviteBuddy brings in the others. A
// failure at one of these steps goes through FallBackToInvite, which restarts the setup with an
// INVITE.
void CConversationManagerImpl::StartChat(const CImDialogPtr& dialog) {
    if (!dialog) return;
    SetDialogStatus(dialog, DialogSettingUp, 0);
    RequestPtr request = CreateInDialog(dialog, L"S");
    if (!request) return;
    request->AddHeader(new CQlpEventHeader(L"StartChat"));
    SendInDialog(dialog, request, Answer([dialog](CConversationManagerImpl& impl, const Package& package) {
                     // The user may close the chat while the request is under way. A late answer
                     // must not open a connection for it.
                     if (dialog->status == DialogClosed) return;
                     std::wstring host, credential;
                     uint16_t port = 0;
                     // Anything but a 200 with a usable address falls back to INVITE, so the dialog never stays
                     // setting up with its queue unsent.
                     if (package.kind != Package::Receive || !package.response || package.response->code != 200 ||
                         !impl.ParseAddressCredential(package.response->GetAuthorizationHeader().get(), host, port,
                                                      credential)) {
                         impl.FallBackToInvite(dialog);
                         return;
                     }
                     impl.ConnectChatServer(dialog, host, port, credential);
                 }));
}

bool CConversationManagerImpl::ParseAddressCredential(const CQlpHeader* header, std::wstring& host, uint16_t& port,
                                                      std::wstring& credential) const {
    // Supplies the connection type of the main connection; the overload below does the parsing and
    // takes the type as a parameter, so it needs no manager state.
    return ParseAddressCredential(header, m_owner->GetAccountManager()->GetSapManager().GetConnectionType(), host,
                                  port, credential);
}

// The address parameter is a semicolon-separated list from which the connection type selects an
// entry. For "chat:8080;chat:443", type 1 gives host chat with port 8080 and type 2 gives port
// 443. On failure host, port and credential are left unchanged, since they are written only once
// an entry has passed.
bool CConversationManagerImpl::ParseAddressCredential(const CQlpHeader* header, int32_t connectionType,
                                                      std::wstring& host, uint16_t& port, std::wstring& credential) {
    if (!header) return false;
    const CQlpHeaderParam* address = header->FindParam(L"address");
    const CQlpHeaderParam* secret = header->FindParam(L"credential");
    if (!address || !secret) return false;
    std::vector<std::wstring> entries;
    zqsys::SplitString(address->GetValue(), L";", entries);
    // host:port with the port 1 to 65535; false for an entry that is not.
    auto split = [&](const std::wstring& entry) {
        // The last colon separates the port, so a host that itself contains colons is kept whole.
        // A colon in first position means an empty host and is refused.
        const size_t colon = entry.rfind(L':');
        if (colon == std::wstring::npos || colon == 0) return false;
        const std::wstring digits = entry.substr(colon + 1);
        // The limit of five digits and the digits-only test keep std::stoi from throwing: the
        // largest text it can get is "99999". The range test below then refuses values such as
        // 70000 or 0.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of(L"0123456789") != std::wstring::npos) {
            return false;
        }
        const int value = std::stoi(digits);
        if (value < 1 || value > 65535) return false;
        host = entry.substr(0, colon);
        port = static_cast<uint16_t>(value);
        return true;
    };
    bool found = false;
    // Type 1 looks at the first entry alone; if that one is malformed, the later entries are not
    // tried. Types other than 1 and 2 find nothing.
    if (connectionType == 1) {
        found = !entries.empty() && split(entries.front());
    } else if (connectionType == 2) {
        // Type 2 skips the first entry, which belongs to type 1, and takes the first later entry
        // on port 443. A list whose sole 443 entry comes first therefore gives no address.
        for (size_t i = 1; i < entries.size() && !found; ++i) {
            const size_t colon = entries[i].rfind(L':');
            // The port is compared as text before splitting, so "0443" does not match although it
            // would parse to the same number.
            if (colon != std::wstring::npos && entries[i].substr(colon + 1) == L"443") found = split(entries[i]);
        }
    }
    if (found) credential = secret->GetValue();
    return found;
}

void CConversationManagerImpl::ConnectChatServer(const CImDialogPtr& dialog, const std::wstring& host, uint16_t port,
                                                 const std::wstring& credential) {
    CAccountManager& manager = *m_owner->GetAccountManager();
    TQlpConnectSetting setting;
    // The chat-server connection copies the type and proxy of the main connection, so it reaches
    // the network in the same way.
    setting.type = manager.GetSapManager().GetConnectionType();
    setting.server = host;
    setting.port = port;
    manager.GetSapManager().GetConnectionProxy(setting.proxy);
    if (setting.type != 1 && setting.type != 2) {
        FallBackToInvite(dialog);
        return;
    }
    // The result arrives later through the callback, which holds the dialog and a copy of the
    // credential until then. Whatever happened to the dialog meanwhile is checked in
    // OnChatServerConnected.
    manager.GetQlpStack().Connect(
        setting, ConversationWeak(m_owner, [dialog, credential](CConversationManagerImpl& impl,
                                                                const TQlpConnectionResult& result) {
            impl.OnChatServerConnected(dialog, result, credential);
        }));
}

void CConversationManagerImpl::OnChatServerConnected(const CImDialogPtr& dialog, const TQlpConnectionResult& result,
                                                     const std::wstring& credential) {
    if (!dialog) return;
    // A result can report success and still lack a user agent; both are needed, since everything
    // after this works through the agent.
    if (result.code != QlpConnected || !result.userAgent) {
        FallBackToInvite(dialog);
        return;
    }
    // This must come before the agent is stored, or a closed dialog would hold an open connection.
    // There is no fallback here, because the chat is no longer wanted.
    if (dialog->status == DialogClosed || !dialog->GetConversation()) {
        // The chat closed while connecting: the new connection is not kept.
        if (result.userAgent->GetConnection()) result.userAgent->GetConnection()->Disconnect();
        return;
    }
    // An agent left from an earlier connection is released before the new one replaces it. The new
    // agent has to be in place before RegisterAtChatServer creates its request in the dialog.
    dialog->ReleaseUserAgent();
    dialog->userAgent = result.userAgent;
    RegisterAtChatServer(dialog, credential);
}

void CConversationManagerImpl::RegisterAtChatServer(const CImDialogPtr& dialog, const std::wstring& credential) {
    RequestPtr request = CreateInDialog(dialog, L"R");
    if (!request) return;
    // The credential comes from the server's answer, and the header constructor throws for text it
    // cannot carry. The exception is turned into a fallback here so that it does not leave the
    // connection callback.
    try {
        request->AddHeader(new CRawQlpHeader(L"A", L"TICKS auth=\"" + credential + L"\""));
    } catch (const std::invalid_argument&) {
        zqsys::LogBizError3(L"Biz.ConversationManager", L"RegisterAtChatServer", L"unusable credential");
        // Released here too because FallBackToInvite returns before its own release when the
        // dialog is closed.
        dialog->ReleaseUserAgent();
        FallBackToInvite(dialog);
        return;
    }
    const uint32_t flags = m_owner->GetContext().GetGlobalConfiguration().featureFlags;
    // Exactly one text format is announced, chosen by the rich-text feature flag. Nudge and
    // background sharing depend on their own flags, while multiparty is announced regardless.
    request->AddHeader(new CQlpSupportedHeader((flags & FeatureRichText) ? L"text/html-fragment" : L"text/plain"));
    if (flags & FeatureNudge) request->AddHeader(new CQlpSupportedHeader(L"nudge"));
    if (flags & FeatureShareBackground) request->AddHeader(new CQlpSupportedHeader(L"share-background"));
    request->AddHeader(new CQlpSupportedHeader(L"multiparty"));
    SendInDialog(dialog, request, Answer([dialog](CConversationManagerImpl& impl, const Package& package) {
                     impl.OnChatServerRegisterResponse(dialog, package);
                 }));
}

// Handles the REGISTER answer. A 200 stores the server's capabilities, hooks the dialog up to its
// connection, invites the others and starts the keep-alive; time-outs, failed sends and refusals
// fall back to INVITE. The agent is checked again because it may have been released while the
// answer was on its way.
void CConversationManagerImpl::OnChatServerRegisterResponse(const CImDialogPtr& dialog, const Package& package) {
    if (package.kind != Package::Receive || !package.response) {
        FallBackToInvite(dialog);
        return;
    }
    const CQlpResponse& response = *package.response;
    // A provisional answer decides nothing, so the dialog keeps waiting for the final one. Without
    // this line a 100 would count as a refusal and drop the connection.
    if (response.code >= 100 && response.code <= 199) return;
    if (response.code != 200 || !dialog->userAgent) {
        FallBackToInvite(dialog);
        return;
    }
    ApplySupportedHeaders(response, *dialog);
    // The handlers below are connected to signals of the dialog's own user agent. Capturing the
    // dialog strongly would form a cycle from dialog to agent to handler and back, and keep all of
    // them alive; a handler that finds the dialog gone does nothing.
    std::weak_ptr<CImDialog> weak = dialog;
    dialog->requestLink = dialog->userAgent->OnRequest.connect(
        ConversationWeak(m_owner, [weak](CConversationManagerImpl& impl, const TDownlinkQlpPackage& incoming) {
            const CImDialogPtr target = weak.lock();
            if (target && incoming.request) impl.OnDialogRequest(*incoming.request, target);
        }));
    dialog->failureLink = dialog->userAgent->OnFailure.connect(
        ConversationWeak(m_owner, [weak](CConversationManagerImpl& impl, EQlpConnectionError) {
            if (const CImDialogPtr target = weak.lock()) impl.OnDialogConnectionError(target);
        }));
    // When the peer is already in the chat there is nobody to invite. The request handler is
    // connected above, so requests that follow the invitation find it in place.
    if (!dialog->peerPresent) SendInviteBuddy(dialog);
    if (const auto expires = response.GetExpiresHeader()) {
        const std::wstring text = expires->GetValueText();
        int32_t seconds = 0;
        if (zqsys::StringToInt(text, seconds)) {
            // 0.7 x expires never below 210 s.
            dialog->expires = static_cast<int64_t>(seconds) * 7 <= 3000 ? 300 : seconds;
            StartChatKeepAlive(dialog->expires);
        }
    }
}

// One timer serves all chats of this manager. The first registered chat sets its interval, and
// later calls return at once even if their expiry differs.
void CConversationManagerImpl::StartChatKeepAlive(int32_t expires) {
    if (chatKeepAliveStarted) return;
    chatKeepAliveTimer = m_owner->GetAccountManager()->GetTimers().AddTimer(
        ConversationWeak(m_owner, [](CConversationManagerImpl& impl) { impl.OnChatKeepAlive(); }),
        static_cast<int64_t>(expires) * 700 * 1000, true);
    chatKeepAliveStarted = 1;
}

void CConversationManagerImpl::SendInviteBuddy(const CImDialogPtr& dialog) {
    RequestPtr request = CreateInDialog(dialog, L"S");
    if (!request) return;
    request->AddHeader(new CQlpEventHeader(L"InviteBuddy"));
    // The names come from the dialog's invitees as they stand at this moment, and the server gets
    // them in a single request.
    request->body = UriListBody(L"args", L"contacts", L"contact", dialog->invitees);
    SendInDialog(dialog, request, Answer([dialog](CConversationManagerImpl& impl, const Package& package) {
                     if (package.kind == Package::Receive && package.response && package.response->code == 200) {
                         return;
                     }
                     // Only a chat still being set up falls back; a refused invitation into an established chat
                     // leaves that chat as it is.
                     if (dialog->status != DialogSettingUp) return;
                     impl.FallBackToInvite(dialog);
                 }));
}

void CConversationManagerImpl::FallBackToInvite(const CImDialogPtr& dialog) {
    // The test for a closed dialog is essential: SendInvite sets the status to setting up, which
    // would bring a closed chat back to life.
    if (!dialog || dialog->status == DialogClosed) return;
    // The chat-server connection is given up first, so the INVITE takes the main connection.
    dialog->ReleaseUserAgent();
    SendInvite(dialog);
}

// Starts the dialog over the INVITE path. OnInviteResponse ends it as established or idle.
void CConversationManagerImpl::SendInvite(const CImDialogPtr& dialog) {
    if (!dialog) return;
    SetDialogStatus(dialog, DialogSettingUp, 0);
    RequestPtr request = CreateInDialog(dialog, L"I");
    if (!request) return;
    try {
        request->AddHeader(new CQlpToHeader(dialog->GetTargetUri()));
    } catch (const std::invalid_argument&) {
        // A target that cannot be written as a header means no INVITE goes out and no answer will
        // come. The status returns to idle here, since nothing else would take the dialog out of
        // setting up.
        SetDialogStatus(dialog, DialogIdle, 0);
        return;
    }
    request->AddHeader(new CQlpSupportedHeader(L"text/html-fragment"));
    request->AddHeader(new CQlpSupportedHeader(L"multiparty"));
    request->body = kInviteBody;
    SendInDialog(dialog, request, Answer([dialog](CConversationManagerImpl& impl, const Package& package) {
                     impl.OnInviteResponse(dialog, package);
                 }));
}

void CConversationManagerImpl::OnInviteResponse(const CImDialogPtr& dialog, const Package& package) {
    if (dialog->status == DialogClosed) return;
    if (package.kind == Package::Receive && package.response && package.response->code == 200) {
        // The peer's capabilities are stored and the ACK sent before the status changes, so
        // whatever SetDialogStatus sets off finds richText and the other flags up to date.
        ApplySupportedHeaders(*package.response, *dialog);
        SendAck(dialog);
        SetDialogStatus(dialog, DialogEstablished, 0);
    } else {
        // Refusals, time-outs and failed sends all end here. The dialog becomes idle rather than
        // closed, and its conversation is kept.
        SetDialogStatus(dialog, DialogIdle, 0);
    }
}

void CConversationManagerImpl::SendAck(const CImDialogPtr& dialog) {
    RequestPtr request = CreateInDialog(dialog, L"A");
    if (!request) return;
    try {
        request->AddHeader(new CQlpToHeader(dialog->GetTargetUri()));
    } catch (const std::invalid_argument&) {
        return;
    }
    // The empty handler is deliberate: an ACK completes the INVITE exchange and has no answer of
    // its own.
    SendInDialog(dialog, request, {});
}

// Copies the K headers into the dialog's flags. When both text formats are listed the later one
// wins: html-fragment followed by plain leaves richText at 0. The other flags are only ever set
// here, so a message that omits one does not clear it. Unknown values are ignored.
void CConversationManagerImpl::ApplySupportedHeaders(const CQlpMessage& message, CImDialog& dialog) {
    for (const auto& header : message.GetHeaders(L"K")) {
        const std::wstring& value = header->GetValueText();
        if (value == L"text/html-fragment") {
            dialog.richText = 1;
        } else if (value == L"text/plain") {
            dialog.richText = 0;
        } else if (value == L"multiparty") {
            dialog.multiparty = 1;
        } else if (value == L"nudge") {
            dialog.nudge = 1;
        } else if (value == L"share-background") {
            dialog.shareBackground = 1;
        }
    }
}

void CConversationManagerImpl::OnDialogConnectionError(const CImDialogPtr& dialog) {
    // A dialog whose conversation is already gone needs no closing, so a failure reported late has
    // no effect.
    if (const CImConversationPtr conversation = dialog->GetConversation()) CloseConversation(true, conversation);
}

void CConversationManagerImpl::SendBye(const CImDialogPtr& dialog, const Handler& handler) {
    // Readiness is read before the request is created, and the choice of headers below rests on
    // that earlier state.
    const bool ready = dialog->IsSessionReady();
    RequestPtr request = CreateInDialog(dialog, L"B");
    if (!request) return;
    if (!ready) {
        try {
            request->AddHeader(new CQlpToHeader(dialog->targetUri));
        } catch (const std::invalid_argument&) {
            // The BYE was not sent, so the handler is called directly with an empty package, which
            // carries no response. The caller can then finish its closing work instead of waiting.
            if (handler) handler(Package());
            return;
        }
    }
    // For a ready session the request goes out without the To header added above.
    SendInDialog(dialog, request, handler);
}

}  // namespace zqbiz
