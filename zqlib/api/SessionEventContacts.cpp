// The event controller's adapters of the contact manager: contacts' information and presence, contacts added and
// removed, requests to add the user, the blacklist and contact groups.
#include <vector>

#include "zqlib/api/SessionEventAdapters.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"

namespace zqapi {

// Subscribes to the contact manager's signals. Connect calls it once per controller, behind its
// m_connected flag; a second call would add a second set of links and deliver each contact event
// twice.
void CSessionEventController::ConnectContacts(zqbiz::CAccountManager& manager) {
    using namespace zqbiz;
    CContactManager& contacts = manager.GetContactManager();
    // Slot 4: information or presence of contacts.
    m_links.emplace_back(contacts.OnContactsInfoChanged.connect([this](const ContactInfoChanges& changes) {
        if (!m_session.OnContactsInfoChanged || changes.empty()) return;
        Converted();
        std::vector<_ZqContactsInfoItem> items;
        items.reserve(changes.size());
        for (const CContactInfoChangedPtr& change : changes) {
            if (!change) continue;
            // Null changes are skipped while a change without a contact stays, with id 0 and its
            // mask. The count sent is therefore items.size() and not changes.size(): three
            // changes, one of them null, give 2. The array lives only until the call returns.
            items.push_back({change->contact ? change->contact->m_contactId : 0, change->mask});
        }
        Call(m_session.OnContactsInfoChanged, static_cast<int32_t>(items.size()), items.data());
    }));
    // Slot 3: a contact added or changed (1), removed (2).
    m_links.emplace_back(contacts.OnContactAdded.connect([this](int32_t id) {
        if (!m_session.OnContactChanged) return;
        Converted();
        // Adding and removing share one slot, and the second argument tells them apart.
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
        // sid and desc point into the signal's argument, so they hold for the duration of the
        // call.
        const _ZqAddBuddyApplicationArgs args{a.contactId, a.sid.c_str(), a.typeOne, a.desc.c_str(),
                                              a.addbuddyPhraseId};
        Call(m_session.OnAddBuddyApplication, args);
    }));
    // Slot 5: the blacklist.
    m_links.emplace_back(contacts.OnBlacklistChanged.connect([this](const TBlacklistEventArgs& a) {
        if (!m_session.OnBlacklistChanged) return;
        Converted();
        // Zeroed first, so an event without an entry still reaches the host with value and
        // contactId 0 and just its kind set.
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
        // The inner lambda copies this and kind, so it does not depend on the local group once
        // ConnectContacts has returned.
        return [this, kind](const CContactGroupPtr& g) {
            if (!m_session.OnContactGroupChanged) return;
            Converted();
            // A null group is sent as id 0 with an empty name, which spares the host a null name
            // pointer.
            const _ZqContactGroupChangedArgs args{g ? g->id : 0, g ? g->name.c_str() : L"", kind};
            Call(m_session.OnContactGroupChanged, args);
        };
    };
    m_links.emplace_back(contacts.OnGroupAdded.connect(group(1)));
    m_links.emplace_back(contacts.OnGroupRemoved.connect(group(2)));
    m_links.emplace_back(contacts.OnGroupNameChanged.connect(group(3)));
}

}  // namespace zqapi
