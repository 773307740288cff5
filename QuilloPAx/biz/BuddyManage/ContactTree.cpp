/*
 * Fills the main contact list and keeps it current on top of CBaseTree. InitContacts places the
 * strangers and the ungrouped contacts and leaves the rest to the base class, while
 * InsertContactInGroups does the same for a single contact. Both raise m_strangerCount and
 * m_topLevelCount as they insert. ShowLadderWindow runs at the end of a contact's own insertion
 * and passes a small XML document to the host.
 */
#include "QuilloPAx/biz/BuddyManage/ContactTree.h"

#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/BuddyManage/ContactPanel.h"

CContactTree::CContactTree(SinkFactory sinks) : m_sinks(std::move(sinks)) {}

CContactTree::~CContactTree() = default;

ns_quillo_ui::itree* CContactTree::GetTreeCtrl() {
    IContactPanel* panel = ContactPanel::Get();
    return panel ? panel->GetContactTree() : nullptr;
}

CContactController* CContactTree::Contacts() const { return dynamic_cast<CContactController*>(GetController()); }

// Reuses the strangers node when the tree has one, so the position matters only when the node is
// first made. Null when the controller has no such group, so callers test the result.
HTREEITEM CContactTree::StrangersNode(int position) {
    if (const GroupNode found = FindGroupItem(kStrangerGroupId); found.node) return found.node;
    const TBaseGroupDataPtr strangers = m_controller->FindGroup(kStrangerGroupId);
    return strangers ? InsertRootGroup(position, strangers) : nullptr;
}

void CContactTree::InitContacts() {
    const int groups = static_cast<int>(m_controller->GetGroupList().size());
    const int fixed = m_controller->GetFixedGroupCount();
    // The test for members keeps an empty strangers node out of a freshly filled tree.
    if (const TBaseGroupDataPtr strangers = m_controller->FindGroup(kStrangerGroupId);
        strangers && !strangers->GetMembers()->empty()) {
        // Zero-based place after the groups that are not fixed: 8 groups with 3 fixed give
        // position 4.
        if (HTREEITEM node = StrangersNode(groups - fixed - 1)) {
            // A copy, so the loop does not depend on the group's own list while nodes are
            // inserted.
            const TBaseGroupData::Members members = *strangers->GetMembers();
            for (const TBaseContactDataPtr& contact : members) {
                // GetContactIndex is used as counting from 1, so index 1 becomes position 0.
                InsertContact(node, GetContactIndex(kStrangerGroupId, contact->GetId()) - 1, contact);
                ++m_strangerCount;
            }
        }
    }
    if (const TBaseGroupDataPtr ungrouped = m_controller->FindGroup(kUngroupedGroupId)) {
        const TBaseGroupData::Members members = *ungrouped->GetMembers();
        for (const TBaseContactDataPtr& contact : members) {
            InsertRootContact(GetContactIndex(kUngroupedGroupId, contact->GetId()) - 1, contact);
            ++m_topLevelCount;
        }
    }
    CBaseTree::InitContacts();
}

void CContactTree::InsertContactInGroups(const TBaseContactDataPtr& contact, int groupFilter) {
    CBaseTree::InsertContactInGroups(contact, groupFilter);
    // Re-placing one group (a filter) re-inserts its own members only: the strangers and the root are left as
    // they are, so no contact gets a second node there.
    if (groupFilter == 0) {
        const auto* item = dynamic_cast<const TContactInfo*>(contact.get());
        const int groups = static_cast<int>(m_controller->GetGroupList().size());
        const int fixed = m_controller->GetFixedGroupCount();
        // Kind is tested before the group list, so a contact of kind 3 goes to the strangers even
        // when it has no group.
        if (item && item->GetKind() == 3) {
            // Ungrouped contacts already stand at the top of the root and push the groups down: 8
            // groups, 3 fixed and 10 top-level contacts give 14. InitContacts leaves them out of
            // the sum because it inserts the strangers first.
            if (HTREEITEM node = StrangersNode(groups + m_topLevelCount - fixed - 1)) {
                ++m_strangerCount;
                InsertContact(node, GetContactIndex(kStrangerGroupId, contact->GetId()) - 1, contact);
            }
        } else if (contact->GetGroupIds()->empty()) {
            InsertRootContact(GetContactIndex(kUngroupedGroupId, contact->GetId()) - 1, contact);
            ++m_topLevelCount;
        }
        // Only for the contact's own change: a group re-placed later still holds the contact's last change mask,
        // which would announce the same change again.
        ShowLadderWindow(contact);
    }
}

void CContactTree::UpdateGroupItem(HTREEITEM node, const TBaseGroupDataPtr& group) {
    CBaseTree::UpdateGroupItem(node, group);
    IContactPanel* panel = ContactPanel::Get();
    // The caption is already updated by the base call, so a missing panel or controller only skips
    // the counts.
    if (!panel || !m_controller) return;
    panel->SetContactCounts(m_controller->GetOnlineCount(), static_cast<int>(m_controller->GetContactCount()));
    panel->RelayoutDrawer();
}

void CContactTree::ShowLadderWindow(const TBaseContactDataPtr& contact) {
    CContactController* contacts = Contacts();
    if (!contact || !contacts) return;
    const int32_t id = contact->GetId();
    std::wstring name;
    if (contacts->IsMobileOnlyContact(id)) {
        // Takes the first text that is not empty. The nickname is not tried for a mobile-only
        // contact.
        for (std::wstring text : {contact->GetLocalName(), contact->GetMobileNo(), contact->GetServiceNo()})
            if (name.empty()) name = text;
    } else {
        for (std::wstring text : {contact->GetLocalName(), contact->GetNickname(), contact->GetServiceNo(),
                                  contact->GetMobileNo()})
            if (name.empty()) name = text;
    }
    const uint32_t mask = contact->GetChangeMask();
    // Either bit is enough. A change that touches neither presence nor relation ends here.
    if (!(mask & (TContactInfo::kPresenceChanged | TContactInfo::kRelationStatusChanged))) return;
    if (contacts->IsStranger(id) || contact->IsBlocked() != 0) return;
    if (!CUserConfig::Instance().NeedOnlineNotify(contact->GetUserIdText())) return;
    const auto* item = dynamic_cast<const TContactInfo*>(contact.get());
    // A contact that is not a TContactInfo counts as not having come online.
    const bool cameOnline = item && item->GetCameOnline();
    const std::wstring document =
        ContactStateDocument(contact->GetServiceNo(), contact->GetUserIdText(), name, cameOnline);
    if (cameOnline) ZQLOG_MESSAGE(L"%s", document);
    // Sent in both cases: chgflag is 1 when the contact came online and 0 for other presence or
    // relation changes. Only the first case is also logged.
    ContactHost::ContactStateChange(1, document);
}

std::wstring CContactTree::ContactStateDocument(const std::wstring& serviceNo, const std::wstring& userId,
                                                const std::wstring& name, bool cameOnline) {
    // Attribute values are escaped by the writer, so a name cannot add elements or attributes.
    CXmlDoc document;
    document.AddElem(L"contactlist");
    // Must come between the two AddElem calls, so that "contact" stands inside "contactlist" and
    // not beside it.
    document.IntoElem();
    document.AddElem(L"contact");
    document.SetAttrib(L"fid", serviceNo);
    document.SetAttrib(L"uid", userId);
    document.SetAttrib(L"name", name);
    document.SetAttrib(L"chgflag", cameOnline ? 1 : 0);
    return document.GetDoc();
}
