/*
 * Keeps the host's function tables and links the managers' signals to them. The first registration
 * of either table stores the functions and connects the adapters of both; later ones only swap the
 * stored table. When a signal fires, its adapter checks its slot, counts the conversion, fills a
 * record on the stack and hands it to Call, which checks once more that the agent is not being
 * deleted. The small converters here are shared with the other adapter units and turn missing
 * objects into id 0 or an empty time.
 */
#include "zqlib/api/SessionEventController.h"

#include <atomic>
#include <vector>

#include "zqlib/api/SessionEventAdapters.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/login/SsiManager.h"
#include "zqlib/biz/login/VerifyController.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/DateTime.h"

namespace zqapi {

namespace {

// One counter for the agents of the whole process. Relaxed order is enough, since no other data is
// published through it.
std::atomic<uint64_t> g_conversions{0};

// The verification kinds the host knows; 0 for any other type (not passed on).
int32_t CertificateKind(const std::wstring& type) {
    // The match is exact, case included. Both verification adapters drop a 0 before they count the
    // event.
    if (type == L"GeneralPic") return 1;
    if (type == L"GeneralSms") return 2;
    if (type == L"UserPic") return 3;
    if (type == L"Sms") return 4;
    if (type == L"PicSms") return 5;
    return 0;
}

}  // namespace

void Converted() { g_conversions.fetch_add(1, std::memory_order_relaxed); }

int32_t DialogIdOf(const zqbiz::CImDialogPtr& dialog) { return dialog ? dialog->dialogId : 0; }

int32_t ContactIdOf(const zqbiz::CParticipantPtr& participant) {
    // The cast gives null for a null participant as well as for one that is not a contact, so both
    // end as 0.
    const auto contact = std::dynamic_pointer_cast<zqbiz::CContact>(participant);
    return contact ? contact->m_contactId : 0;
}

// A message's time in local time; year 0 for none.
_ZqDateTime LocalTimeOf(const zqbiz::CMessage& message) {
    if (message.time == 0) return _ZqDateTime{};
    return zqsys::GetLocalTime(zqsys::TimeValue(message.time));
}

CSessionEventController::CSessionEventController(int32_t agentId, zqbiz::CSession* session)
    : m_agentId(agentId), m_owner(session) {}

// m_links is declared last and so destroyed first: the adapters are disconnected while the tables
// they read still exist.
CSessionEventController::~CSessionEventController() = default;

uint64_t CSessionEventController::ConversionCount() { return g_conversions.load(std::memory_order_relaxed); }

bool CSessionEventController::Live() const { return m_owner != nullptr && !m_owner->IsDeleting(); }

void CSessionEventController::RegisterSession(zqbiz::CAccountManager& manager, const _ZqSessionEventHandlers& handlers) {
    // The whole table is replaced, so a slot that is null in the new table switches its event off.
    m_session = handlers;
    Connect(manager);
}

void CSessionEventController::RegisterPGroup(zqbiz::CAccountManager& manager, const _ZqPGroupEventHandlers& handlers) {
    m_pgroup = handlers;
    Connect(manager);
}

void CSessionEventController::Connect(zqbiz::CAccountManager& manager) {
    // Both tables share this flag. If only the session table is registered, the personal-group
    // adapters are connected too, but they find null slots in the value-initialised m_pgroup and
    // return.
    if (m_connected) return;
    m_connected = true;
    using namespace zqbiz;

    // Slot 0: the logon state.
    m_links.emplace_back(manager.GetLoginManager().OnLoginStateChanged.connect([this](const TLogonStatusChangedArgs& a) {
        if (!m_session.OnLogonStatusChanged) return;
        Converted();
        const _ZqLogonStatusChangedArgs args{a.oldState, a.newState, a.reason, a.code, a.text1, a.text2};
        Call(m_session.OnLogonStatusChanged, args);
    }));
    // The adapters of contacts, dialogs and the other managers come in their own units.
    ConnectContacts(manager);
    ConnectChats(manager);
    ConnectServices(manager);
    // Slot 1: the user's own information.
    m_links.emplace_back(manager.GetUserManager().OnUserInfoChanged.connect([this](uint8_t kind) {
        if (!m_session.OnUserInfoChanged) return;
        Converted();
        Call(m_session.OnUserInfoChanged, static_cast<int32_t>(kind));
    }));
    // Slot 13: verification demands of the sign-on and of the main connection.
    m_links.emplace_back(manager.GetSsiManager().OnVerification.connect([this](const TLoginWeakPasswordEventArgs& a) {
        if (!m_session.OnRequireCertificateCode) return;
        const int32_t kind = CertificateKind(a.type);
        // An unknown type is dropped before Converted(), so it does not show in the count.
        if (kind == 0) return;
        Converted();
        const _ZqCertificateCodeArgs args{a.id,           kind,        a.algorithm.c_str(), a.text.c_str(),
                                          a.tips.c_str(), a.status420, a.referUrl.c_str()};
        Call(m_session.OnRequireCertificateCode, args);
    }));
    // The second source of the same slot; the record is the same except that its sixth field comes
    // from demanded420 instead of status420.
    m_links.emplace_back(manager.GetVerifyController().OnVerify.connect([this](const TVerifyEventArgs& a) {
        if (!m_session.OnRequireCertificateCode) return;
        const int32_t kind = CertificateKind(a.type);
        if (kind == 0) return;
        Converted();
        const _ZqCertificateCodeArgs args{a.id,           kind,          a.algorithm.c_str(), a.text.c_str(),
                                          a.tips.c_str(), a.demanded420, a.referUrl.c_str()};
        Call(m_session.OnRequireCertificateCode, args);
    }));
    ConnectPGroup(manager);
}

CSessionEventController& GetEventController(zqbiz::CAccountManager& manager) {
    auto* controller = dynamic_cast<CSessionEventController*>(manager.GetEventController());
    if (controller == nullptr) {
        auto made = std::make_unique<CSessionEventController>(manager.GetAgentId(), manager.GetOwner());
        // The plain pointer is taken before the move, which empties made. The returned reference
        // is good for as long as the manager keeps the controller.
        controller = made.get();
        manager.SetEventController(std::move(made));
    }
    return *controller;
}

}  // namespace zqapi
