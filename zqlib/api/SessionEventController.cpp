#include "zqlib/api/SessionEventController.h"

#include <atomic>
#include <vector>

#include "zqlib/api/ExportFrame.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/login/SsiManager.h"
#include "zqlib/biz/login/VerifyController.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/biz/user/UserManager.h"

namespace zqapi {

namespace {

std::atomic<uint64_t> g_conversions{0};

void Converted() { g_conversions.fetch_add(1, std::memory_order_relaxed); }

// The verification kinds the host knows; 0 for any other type (not passed on).
int32_t CertificateKind(const std::wstring& type) {
    if (type == L"GeneralPic") return 1;
    if (type == L"GeneralSms") return 2;
    if (type == L"UserPic") return 3;
    if (type == L"Sms") return 4;
    if (type == L"PicSms") return 5;
    return 0;
}

_ZqPortraitChangedArgs PortraitArgs(int32_t contactId, const zqbiz::PortraitEntryPtr& entry) {
    _ZqPortraitChangedArgs args{};
    args.contactId = contactId;
    if (entry) {
        args.crc = entry->crc;
        args.size = static_cast<int32_t>(entry->image.size());
        args.image = entry->image.empty() ? nullptr : reinterpret_cast<const uint8_t*>(entry->image.data());
    }
    return args;
}

}  // namespace

CSessionEventController::CSessionEventController(int32_t agentId, zqbiz::CSession* session)
    : m_agentId(agentId), m_owner(session) {}

CSessionEventController::~CSessionEventController() = default;

uint64_t CSessionEventController::ConversionCount() { return g_conversions.load(std::memory_order_relaxed); }

bool CSessionEventController::Live() const { return m_owner != nullptr && !m_owner->IsDeleting(); }

template <typename Fn, typename... Args>
void CSessionEventController::Call(Fn fn, Args&&... args) {
    // The slot is read again: an earlier call of the same event may have replaced or deleted it.
    if (fn == nullptr || !Live()) return;
    CCallbackScope scope;
    fn(m_agentId, std::forward<Args>(args)...);
}

void CSessionEventController::RegisterSession(zqbiz::CAccountManager& manager, const _ZqSessionEventHandlers& handlers) {
    m_session = handlers;
    Connect(manager);
}

void CSessionEventController::RegisterPGroup(zqbiz::CAccountManager& manager, const _ZqPGroupEventHandlers& handlers) {
    m_pgroup = handlers;
    Connect(manager);
}

void CSessionEventController::Connect(zqbiz::CAccountManager& manager) {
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
    CContactManager& contacts = manager.GetContactManager();
    // Slot 4: information or presence of contacts.
    m_links.emplace_back(contacts.OnContactsInfoChanged.connect([this](const ContactInfoChanges& changes) {
        if (!m_session.OnContactsInfoChanged || changes.empty()) return;
        Converted();
        std::vector<_ZqContactsInfoItem> items;
        items.reserve(changes.size());
        for (const CContactInfoChangedPtr& change : changes) {
            if (!change) continue;
            items.push_back({change->contact ? change->contact->m_contactId : 0, change->mask});
        }
        Call(m_session.OnContactsInfoChanged, static_cast<int32_t>(items.size()), items.data());
    }));
    // Slot 3: a contact added or changed (1), removed (2).
    m_links.emplace_back(contacts.OnContactAdded.connect([this](int32_t id) {
        if (!m_session.OnContactChanged) return;
        Converted();
        Call(m_session.OnContactChanged, id, 1);
    }));
    m_links.emplace_back(contacts.OnContactRemoved.connect([this](int32_t id) {
        if (!m_session.OnContactChanged) return;
        Converted();
        Call(m_session.OnContactChanged, id, 2);
    }));
    // Slot 7: somebody asks to add the user.
    m_links.emplace_back(contacts.OnAddBuddyApplication.connect([this](const TAddBuddyApplicationEventArgs& a) {
        if (!m_session.OnAddBuddyApplication) return;
        Converted();
        const _ZqAddBuddyApplicationArgs args{a.contactId, a.sid.c_str(), a.typeOne, a.desc.c_str(),
                                              a.addbuddyPhraseId};
        Call(m_session.OnAddBuddyApplication, args);
    }));
    // Slots 2 and 6: portraits.
    CPortraitManager& portraits = manager.GetPortraitManager();
    m_links.emplace_back(portraits.CurrentUserPortraitChanged.connect([this](const CurrentUserPortraitChangedEventArgs& a) {
        if (!m_session.OnUserPortraitChanged) return;
        Converted();
        Call(m_session.OnUserPortraitChanged, PortraitArgs(0, a.entry));
    }));
    m_links.emplace_back(portraits.ContactPortraitChanged.connect([this](const ContactPortraitChangedEventArgs& a) {
        if (!m_session.OnContactPortraitChanged) return;
        Converted();
        Call(m_session.OnContactPortraitChanged, PortraitArgs(a.contact ? a.contact->m_contactId : 0, a.entry));
    }));
    // Slot 1: the user's own information.
    m_links.emplace_back(manager.GetUserManager().OnUserInfoChanged.connect([this](uint8_t kind) {
        if (!m_session.OnUserInfoChanged) return;
        Converted();
        Call(m_session.OnUserInfoChanged, static_cast<int32_t>(kind));
    }));
    // Slot 5: the blacklist.
    m_links.emplace_back(contacts.OnBlacklistChanged.connect([this](const TBlacklistEventArgs& a) {
        if (!m_session.OnBlacklistChanged) return;
        Converted();
        _ZqBlacklistChangedArgs args{};
        if (a.entry) {
            args.value = a.entry->id;
            args.contactId = a.entry->contact ? a.entry->contact->m_contactId : 0;
        }
        args.kind = static_cast<uint8_t>(a.kind);
        Call(m_session.OnBlacklistChanged, args);
    }));
    // Slot 12: contact groups created (1), deleted (2), renamed (3).
    auto group = [this](uint8_t kind) {
        return [this, kind](const CContactGroupPtr& g) {
            if (!m_session.OnContactGroupChanged) return;
            Converted();
            const _ZqContactGroupChangedArgs args{g ? g->id : 0, g ? g->name.c_str() : L"", kind};
            Call(m_session.OnContactGroupChanged, args);
        };
    };
    m_links.emplace_back(contacts.OnGroupAdded.connect(group(1)));
    m_links.emplace_back(contacts.OnGroupRemoved.connect(group(2)));
    m_links.emplace_back(contacts.OnGroupNameChanged.connect(group(3)));
    // Slot 13: verification demands of the sign-on and of the main connection.
    m_links.emplace_back(manager.GetSsiManager().OnVerification.connect([this](const TLoginWeakPasswordEventArgs& a) {
        if (!m_session.OnRequireCertificateCode) return;
        const int32_t kind = CertificateKind(a.type);
        if (kind == 0) return;
        Converted();
        const _ZqCertificateCodeArgs args{a.id,           kind,        a.algorithm.c_str(), a.text.c_str(),
                                          a.tips.c_str(), a.status420, a.referUrl.c_str()};
        Call(m_session.OnRequireCertificateCode, args);
    }));
    m_links.emplace_back(manager.GetVerifyController().OnVerify.connect([this](const TVerifyEventArgs& a) {
        if (!m_session.OnRequireCertificateCode) return;
        const int32_t kind = CertificateKind(a.type);
        if (kind == 0) return;
        Converted();
        const _ZqCertificateCodeArgs args{a.id,           kind,          a.algorithm.c_str(), a.text.c_str(),
                                          a.tips.c_str(), a.demanded420, a.referUrl.c_str()};
        Call(m_session.OnRequireCertificateCode, args);
    }));
}

CSessionEventController& GetEventController(zqbiz::CAccountManager& manager) {
    auto* controller = dynamic_cast<CSessionEventController*>(manager.GetEventController());
    if (controller == nullptr) {
        auto made = std::make_unique<CSessionEventController>(manager.GetAgentId(), manager.GetOwner());
        controller = made.get();
        manager.SetEventController(std::move(made));
    }
    return *controller;
}

}  // namespace zqapi
