/*
 * Sets up the contact manager's timers and request listener and holds the request path its
 * operations share. SendContactRequest sends a body and, when the outcome is known, calls the
 * operation's handler with the package and a code from ContactOutcomeCode. Inside handlers -1
 * means success, while callers' completions get 0 for it. Handlers update the collection, using
 * StoreListVersion for the version, and announce contact changes through RaiseChanged.
 * DeleteContact and SetContactInfo only choose or prepare the operation and pass it to the
 * implementation.
 */
#include "zqlib/biz/contact/ContactManager.h"

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/contact/ContactWeak.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

// Explicit instantiation generates the base's members here, where both class definitions must be
// complete.
template class biz_manager_base<CContactManager, CContactManagerImpl>;

using zqprotocol::qlp::TUplinkQlpPackage;
using zqsys::xml::CXmlElement;

namespace {
constexpr int64_t kPresenceTimerUs = 10'000'000;
constexpr int64_t kCacheTimerUs = 300'000'000;
}  // namespace

// Maps every outcome to one number: -1 for status 200, base plus the status for any other answer,
// so 404 gives base + 404, and base + 1 or base + 2 when no answer came. A Receive package without
// a response also takes the second route.
int32_t ContactOutcomeCode(const TContactRequestKind& kind, const TUplinkQlpPackage& package) {
    if (package.kind == TUplinkQlpPackage::Receive && package.response) {
        return package.response->code == 200 ? -1 : kind.base + package.response->code;
    }
    const int32_t outcome = package.kind;
    switch (kind.outcome) {
        case EContactOutcome::Switch:
            // Only a timeout gives base + 2 here. Range and Pair below give it for the outcomes 0
            // and 1, and base + 1 for the rest.
            return kind.base + (outcome == TUplinkQlpPackage::TimeOut ? 2 : 1);
        case EContactOutcome::Range:
            if (outcome < 0) return kind.base + 1;
            return kind.base + (outcome == 0 || outcome == 1 ? 2 : 1);
        case EContactOutcome::Pair:
            return kind.base + (outcome == 0 || outcome == 1 ? 2 : 1);
    }
    return kind.base + 1;
}

void CContactManagerImpl::Initialize() {
    // Subscription and list state is reset before the timers and the listener are connected, so
    // their callbacks start from these values.
    subscriptionCallId = -1;
    subscriptionCSeq = -1;
    subscriptionTime = 0;
    listLoaded = false;
    presenceVersion.clear();
    CAccountManager& manager = *m_owner->GetAccountManager();
    // The callbacks receive the manager as an argument from ContactWeak instead of capturing this,
    // a pattern SendContactRequest follows too.
    presenceTimer = manager.GetTimers().AddTimer(
        ContactWeak(m_owner, [](CContactManagerImpl& impl) { impl.OnPresenceTimer(); }), kPresenceTimerUs, true);
    cacheTimer = manager.GetTimers().AddTimer(
        ContactWeak(m_owner, [](CContactManagerImpl& impl) { impl.OnCacheTimer(); }), kCacheTimerUs, true);
    requestLink = manager.GetSapManager().OnRequest.connect(ContactWeak(
        m_owner, [](CContactManagerImpl& impl, const zqprotocol::qlp::TDownlinkQlpPackage& package) {
            impl.OnRequest(package);
        }));
}

bool CContactManagerImpl::IsSignedIn() const {
    const CLoginManager* login = m_owner->GetLoginManager();
    // Having no login manager counts as not signed in.
    return login && login->GetLoginState() == LoginStateSignedIn;
}

void CContactManagerImpl::RaiseChanged(Bits bits, const CContactPtr& contact, bool notifyOnline) {
    RaiseChanged(ContactInfoChanges{std::make_shared<CContactInfoChanged>(bits, contact, notifyOnline)});
}

void CContactManagerImpl::RaiseChanged(const ContactInfoChanges& changes) {
    // An empty batch raises nothing, so callers can pass on whatever they collected without
    // checking it first.
    if (!changes.empty()) GetFacade()->OnContactsInfoChanged(changes);
}

void CContactManagerImpl::SendContactRequest(const TContactRequestKind& kind, const std::wstring& body,
                                             const AnswerHandler& handler) {
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    auto request = sap.CreateRequest(kind.method);
    request->AddHeader(new zqprotocol::qlp::CQlpEventHeader(kind.event));
    request->body = body;
    // The kind and handler are captured by value because the answer arrives after this call's
    // arguments may be gone. An empty handler is allowed, and the outcome is then dropped.
    sap.SendRequest(request, ContactWeak(m_owner, [kind, handler](CContactManagerImpl& impl,
                                                                  const TUplinkQlpPackage& package) {
                        if (handler) handler(impl, package, ContactOutcomeCode(kind, package));
                    }));
}

void CContactManagerImpl::StoreListVersion(const CXmlElement* contacts, const wchar_t* attribute) {
    // A null element or a missing attribute leaves the stored version alone, so handlers can call
    // this without testing for the attribute.
    const wchar_t* version = contacts ? contacts->Attribute(attribute) : nullptr;
    if (version && collection.GetVersion() != version) collection.SetVersion(version);
}

std::wstring CContactManager::BuildPresenceSubscription(uint8_t clientEdition) {
    std::wstring buddy = L"v4default;multi-client;";
    // Edition 2 subscribes to PCGame, 3 to PCMusic, and any other value to both. Edition 2 thus
    // yields v4default;multi-client;PCGame.
    buddy += clientEdition == 2 ? L"PCGame" : clientEdition == 3 ? L"PCMusic" : L"PCGame;PCMusic";
    std::wstring body;
    zqsys::xml::CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"args");
    writer.WriteStartElement(L"subscription");
    writer.WriteAttributeString(L"self", L"v4default;mail-count;impresa");
    writer.WriteAttributeString(L"buddy", buddy);
    writer.WriteAttributeString(L"version", L"");
    writer.WriteEndElement();
    writer.WriteEndElement();
    return body;
}

void CContactManagerImpl::SubscribePresenceV4(const AsyncCompletion& completion) {
    const uint8_t edition = m_owner->GetContext().GetGlobalConfiguration().clientEdition;
    SendContactRequest(kPresenceV4Request, CContactManager::BuildPresenceSubscription(edition),
                       [completion](CContactManagerImpl&, const TUplinkQlpPackage&, int32_t code) {
                           // Translates the internal success value -1 into the 0 that callers
                           // expect; error codes pass unchanged.
                           ReportCode(completion, code == -1 ? 0 : code);
                       });
}

void CContactManagerImpl::GetContactInfoV4(const AsyncCompletion& completion, const CContactPtr& contact) {
    if (!contact) return ReportCode(completion, kGetContactInfoV4Request.base + 1);
    std::wstring body;
    zqsys::xml::CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"args");
    writer.WriteStartElement(L"contact");
    writer.WriteAttributeString(L"uri", contact->Uri().GetText());
    // The user-id is sent only for a contact that is not held as a stranger and has one; otherwise
    // the URI alone identifies the contact.
    if (!collection.FindStranger(contact->Uri().GetText()) && !contact->GetUserId().empty()) {
        writer.WriteAttributeString(L"user-id", contact->GetUserId());
    }
    // Version "0" is left out of the request instead of being sent as a version.
    if (contact->GetVersion() != L"0") writer.WriteAttributeString(L"version", contact->GetVersion());
    writer.WriteEndElement();
    writer.WriteEndElement();
    SendContactRequest(kGetContactInfoV4Request, body,
                       [completion](CContactManagerImpl& impl, const TUplinkQlpPackage& package, int32_t code) {
                           if (code == -1) {
                               code = 0;
                               const auto document = AnswerDocument(package);
                               const CXmlElement* results = ChildElement(document.get(), L"results");
                               // An answer without a contact record updates nothing but still
                               // completes with 0.
                               if (const CXmlElement* record = ChildElement(results, L"contact")) {
                                   impl.ApplyContactRecord(record, false);
                               }
                           }
                           ReportCode(completion, code);
                       });
}

void CContactManagerImpl::RequestPortrait(const CContactPtr& contact) {
    PortraitEntryPtr entry;
    m_owner->GetAccountManager()->GetPortraitManager().GetPortrait(entry, contact);
}

// Picks the delete request by the contact's kind: buddies and robots share one, chat friends have
// their own. Both identify the contact by user id.
void CContactManager::DeleteContact(const CContactPtr& contact, const AsyncCompletion& completion) {
    const int kind = contact ? contact->GetKind() : 0;
    if (kind == CContact::KindBuddy || kind == CContact::KindRobot) {
        m_impl->DeleteBuddyV4(contact->GetUserId(), completion);
    } else if (kind == CContact::KindChatFriend) {
        m_impl->DeleteChatFriendV4(contact->GetUserId(), completion);
    } else {
        // Strangers and unknown kinds cannot be deleted; the caller still hears of it once.
        ReportCode(completion, kDeleteBuddyV4Request.base + 1);
    }
}

void CContactManager::SetContactInfo(const CContactPtr& contact, const TContactInfoUpdate& update,
                                     const AsyncCompletion& completion) {
    if (!contact) return ReportCode(completion, kSetContactInfoV4Request.base + 1);
    // Changes go into a copy because SetContactInfoV4 compares it with the stored contact to
    // decide what to send.
    CContact copy(*contact);
    // The local name needs both its flag and a value; with the flag alone the name stays as it is.
    if ((update.flags & 0x1) && update.localName) copy.SetLocalName(*update.localName);
    // This flag replaces the permissions as a whole, so the caller must fill all eight slots in
    // the order read here. Flags 0x3 change name and permissions in one request.
    if (update.flags & 0x2) {
        CContactPermission permission;
        permission.birthday = update.permissions[0];
        permission.phone = update.permissions[1];
        permission.email = update.permissions[2];
        permission.business = update.permissions[3];
        permission.ivr = update.permissions[4];
        permission.contact = update.permissions[5];
        permission.identity = update.permissions[6];
        permission.presence = update.permissions[7];
        copy.m_permissionValues = ContactPermissionToText(permission);
    }
    m_impl->SetContactInfoV4(copy, completion);
}

}  // namespace zqbiz
