// CContactTree: the main contact list. On top of the base tree it shows the ungrouped contacts at the top of the
// root, keeps a strangers group node after the last group while there are strangers, hands the panel the online
// and total counts after every group caption, and tells the host (OnContactStateChange) when a contact the user
// watches changes presence or relation. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/BaseTree.h"

#include <functional>
#include <memory>
#include <string>

class CContactController;

class CContactTree : public CBaseTree {
public:
    // The maker of the event sink (none: no sink).
    explicit CContactTree(SinkFactory sinks = {});
    ~CContactTree() override;

    // The main panel's contact tree; none without a panel.
    ns_quillo_ui::itree* GetTreeCtrl() override;
    std::unique_ptr<EventSink> CreateEventSink() override { return MakeEventSink(m_sinks); }
    void InitContacts() override;
    void InsertContactInGroups(const TBaseContactDataPtr& contact, int groupFilter) override;
    void UpdateGroupItem(HTREEITEM node, const TBaseGroupDataPtr& group) override;

    // Fires OnContactStateChange for a watched contact whose presence or relation changed.
    void ShowLadderWindow(const TBaseContactDataPtr& contact);
    // The "contactlist" document of that event.
    static std::wstring ContactStateDocument(const std::wstring& serviceNo, const std::wstring& userId,
                                             const std::wstring& name, bool cameOnline);

private:
    CContactController* Contacts() const;
    HTREEITEM StrangersNode(int position);

    SinkFactory m_sinks;
};
