// CContactSearchTree: the contacts that match the text typed in the main panel's search box, as a flat list in
// the panel's second tree, best match first. A change of a listed contact runs the search again (once per batch
// of changes), so the list stays sorted and drops a contact that no longer matches; a listed contact that is
// removed leaves the list without a new search; contacts added meanwhile show at the next search. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/BaseTree.h"
#include "QuilloPAx/biz/BuddyManage/CContactSearchEngine.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CContactSearchTree : public CBaseTree {
public:
    explicit CContactSearchTree(SinkFactory sinks = {});
    ~CContactSearchTree() override;

    // Also registers the search handler with the main panel, and takes it back at Detach.
    void Attach(CBaseController* controller) override;
    void Detach() override;
    // The main panel's search results tree; none without a panel.
    ns_quillo_ui::itree* GetTreeCtrl() override;
    std::unique_ptr<EventSink> CreateEventSink() override { return MakeEventSink(m_sinks); }
    void OnContactChanges(const CSignalSlot::ContactChanges& changes) override;
    void OnGroupChanges(const CSignalSlot::GroupChanges&) override {}
    // Every match goes to the root, whatever the filter.
    void InsertContactInGroups(const TBaseContactDataPtr& contact, int groupFilter) override;

    // The panel's search handler: false for an empty text (the shown matches stay), else the search's answer.
    bool OnSearchText(const std::wstring& text);
    // Searches the last text again; true when something matched.
    bool DoSearch();
    void ClearResults();

    const std::wstring& GetSearchText() const { return m_searchText; }
    const std::vector<IContactSubscriber::contact_chg>& GetResults() const { return m_results; }

private:
    bool IsResult(int32_t contactId) const;

    SinkFactory m_sinks;
    std::wstring m_searchText;
    std::unique_ptr<CContactSearchEngine> m_engine;
    std::vector<IContactSubscriber::contact_chg> m_results;
    // The root position of the next match while a search fills the tree, so matches stand in the engine's order.
    int m_nextPosition = -1;
};
