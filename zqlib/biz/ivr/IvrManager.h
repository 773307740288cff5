// CIvrManager: voice chats set up through the operator's IVR service. An IVR conversation is a list of dialogs,
// one per other participant, each a QLP INVITE transaction on the main connection with a small SDP body.
// Outgoing: INVITEs to qualifying contacts, then StartVoiceChat with those who accepted. Incoming: the inviter's
// IVR permission refuses (504), accepts (200) or lets the invitation ring (180 every 10 s on an agent timer).
//
// Every dialog's handle comes from the agent's Call-ID counter; an incoming dialog also keeps its INVITE's Call-ID
// and From, and only a CANCEL with both ends it. An invitation names at most kMaxSdpUsers participants. Host
// thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/entity/Contact.h"

namespace zqprotocol {
namespace qlp {
class CQlpRequest;
struct TDownlinkQlpPackage;
struct TUplinkQlpPackage;
}  // namespace qlp
}  // namespace zqprotocol

namespace zqbiz {

class CBizTimerAdapter;

class CIvrDialog {
  public:
    enum EState : int32_t { Constructed = 0, Pending = 1, Accepted = 2, Ended = 3, Refused = 4 };

    CIvrDialog(int32_t conversationId, const CContactPtr& participant);

    CContactPtr GetContact() const { return participant; }

    int32_t id = 0;      // the handle the host holds (the agent's Call-ID counter)
    int32_t callId = 0;  // the Call-ID on the wire: the handle for an outgoing dialog, the INVITE's for an incoming one
    std::wstring from;   // an incoming dialog's INVITE From value
    int32_t conversationId = 0;
    CContactPtr participant;
    int32_t state = Constructed;
    bool outgoing = true;
    std::shared_ptr<zqprotocol::qlp::CQlpRequest> request;
};

using CIvrDialogPtr = std::shared_ptr<CIvrDialog>;

class CIvrManager;

class CIvrManagerImpl : public biz_manager_impl_base<CIvrManager> {
  public:
    static constexpr size_t kMaxSdpUsers = 64;
    static constexpr int64_t kRingingIntervalUs = 10'000'000;

    ~CIvrManagerImpl() override;

    void Initialize();
    // Drops the conversations and the ringing timer (agent teardown).
    void Teardown();

    int32_t OpenIvrConversation(const std::vector<CContactPtr>& contacts);
    void CloseIvrConversation(int32_t conversationId);
    bool StartIvr(int32_t conversationId);
    void AcceptIvrInvite(int32_t conversationId);
    void CancelIvr(const CIvrDialogPtr& dialog);
    int32_t OwnerIvrConversation(const CIvrDialogPtr& dialog) const;
    CIvrDialogPtr FindIvrDialog(int32_t id) const;
    // The dialogs of a conversation (empty for an unknown id).
    std::vector<CIvrDialogPtr> GetConversation(int32_t conversationId) const;
    const std::map<int32_t, std::vector<CIvrDialogPtr>>& GetConversations() const { return m_conversations; }
    uint32_t GetRingingTimer() const { return m_ringingTimer; }

    // Handles one request of the main connection (INVITE with a voice-chat body, CANCEL); others are left alone.
    void OnRequest(const zqprotocol::qlp::TDownlinkQlpPackage& package);

    // The participants an invitation's SDP body names ("a=user:" lines), at most kMaxSdpUsers addresses that parse,
    // the user left out.
    std::vector<CContactPtr> ParseSdpUsers(const std::wstring& body);
    // The addresses of the "a=user:" lines (trimmed, up to the next CR LF or the body's end) that parse, at most
    // limit of them.
    static std::vector<std::wstring> ScanSdpUsers(const std::wstring& body, size_t limit);
    // The INVITE body for the contacts (the qualifying ones listed, in order).
    std::wstring BuildSdp(const std::vector<CContactPtr>& contacts) const;
    bool IsQualified(const CContact& contact) const;
    int32_t GetIvrPermission(const CContact& contact) const;

    boost::signals2::signal<void(const CIvrDialogPtr&)> dialogChangedSignal;
    boost::signals2::signal<void(int32_t, const std::vector<CContactPtr>&)> participantsSignal;

  private:
    int32_t NextCallId();
    void SendInvite(const CIvrDialogPtr& dialog, const std::wstring& sdp);
    void OnInviteResponse(const zqprotocol::qlp::TUplinkQlpPackage& package, const CIvrDialogPtr& dialog);
    void SendDialogRequest(const CIvrDialogPtr& dialog, const wchar_t* method);
    void Respond(const CIvrDialogPtr& dialog, int code, const wchar_t* reason);
    void SetState(const CIvrDialogPtr& dialog, int32_t state, bool signal);
    void OnIvrInvite(const std::shared_ptr<zqprotocol::qlp::CQlpRequest>& request);
    void OnIvrCancel(const zqprotocol::qlp::CQlpRequest& request);
    void StartRingingTimer();
    void OnRingingTimer();

    std::map<int32_t, std::vector<CIvrDialogPtr>> m_conversations;
    int32_t m_lastConversationId = 0;
    uint32_t m_ringingTimer = 0;
    CBizTimerAdapter* m_timers = nullptr;  // the agent's, which outlives this manager
    boost::signals2::scoped_connection m_requestLink;
};

class CIvrManager : public biz_manager_base<CIvrManager, CIvrManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;
    void Initialize() { m_impl->Initialize(); }
    CIvrDialogPtr FindIvrDialog(int32_t id) const { return m_impl->FindIvrDialog(id); }
};

}  // namespace zqbiz
