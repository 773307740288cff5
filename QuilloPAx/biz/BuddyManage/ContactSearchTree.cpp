/*
 * Shows the contacts that match the search box's text as a flat list in the panel's search tree.
 * The panel's handler passes the text to OnSearchText, which stores it for DoSearch to query the
 * engine and rebuild the rows. Contact changes repeat the search with that stored text. m_results
 * mirrors the matches on show and decides which changes matter, so rows and results have to be
 * changed together.
 */
#include "QuilloPAx/biz/BuddyManage/ContactSearchTree.h"

#include "QuilloPAx/biz/BuddyManage/BaseController.h"
#include "QuilloPAx/biz/BuddyManage/ContactPanel.h"

#include <algorithm>

CContactSearchTree::CContactSearchTree(SinkFactory sinks) : m_sinks(std::move(sinks)) {}

CContactSearchTree::~CContactSearchTree() = default;

ns_quillo_ui::itree* CContactSearchTree::GetTreeCtrl() {
    IContactPanel* panel = ContactPanel::Get();
    return panel ? panel->GetSearchTree() : nullptr;
}

void CContactSearchTree::Attach(CBaseController* controller) {
    m_engine = controller ? std::make_unique<CContactSearchEngine>(controller->GetContactMap()) : nullptr;
    CBaseTree::Attach(controller);
    // The handler captures this object, so Detach has to take it back before the tree goes away.
    if (IContactPanel* panel = ContactPanel::Get())
        panel->SetSearchHandler([this](const std::wstring& text) { return OnSearchText(text); });
}

void CContactSearchTree::Detach() {
    if (IContactPanel* panel = ContactPanel::Get()) panel->SetSearchHandler({});
    // Rows and results go while the base class is still attached; the engine, built over the
    // controller's contact map, is released last.
    ClearResults();
    CBaseTree::Detach();
    m_engine.reset();
}

void CContactSearchTree::ClearResults() {
    if (m_tree) ClearTree();
    m_results.clear();
}

bool CContactSearchTree::OnSearchText(const std::wstring& text) {
    m_results.clear();
    // An empty text forgets the results and answers false, but leaves the rows and the stored text
    // as they are.
    if (text.empty()) return false;
    m_searchText = text;
    return DoSearch();
}

bool CContactSearchTree::DoSearch() {
    ClearTree();
    m_results.clear();
    if (!m_engine || !m_controller) return false;
    m_results = m_engine->SearchAll(m_searchText);
    // Root rows are inserted at -1, then 0, 1 and so on; InsertContactInGroups advances the
    // position after each one.
    m_nextPosition = -1;
    for (const auto& result : m_results) AddContactItems(result);
    RefreshVisibleItems();
    return !m_results.empty();
}

void CContactSearchTree::InsertContactInGroups(const TBaseContactDataPtr& contact, int) {
    // The group argument is ignored because results have no group nodes. A failed insert moves
    // neither counter, so the next contact takes the same position.
    if (!InsertRootContact(m_nextPosition, contact)) return;
    ++m_nextPosition;
    ++m_topLevelCount;
}

bool CContactSearchTree::IsResult(int32_t contactId) const {
    return std::any_of(m_results.begin(), m_results.end(),
                       [contactId](const IContactSubscriber::contact_chg& r) { return r.id == contactId; });
}

void CContactSearchTree::OnContactChanges(const CSignalSlot::ContactChanges& changes) {
    if (!m_controller || !m_tree) return;
    // A batch that touches no current result ends here, before any work on the tree.
    if (std::none_of(changes.begin(), changes.end(),
                     [this](const IContactSubscriber::contact_chg& c) { return IsResult(c.id); }))
        return;
    std::vector<int32_t> removed;
    bool changed = false;
    for (const auto& change : changes) {
        if (change.kind == 1) {
            RemoveContactItems(change);
            removed.push_back(change.id);
            m_results.erase(std::remove_if(m_results.begin(), m_results.end(),
                                           [&](const IContactSubscriber::contact_chg& r) { return r.id == change.id; }),
                            m_results.end());
        } else if (change.kind == 2) {
            // Only noted here, so that several changes in one batch cost a single new search after
            // the loop.
            changed = true;
        }
    }
    if (changed) {
        DoSearch();
        // A contact removed in this batch is still held while its removal is delivered; keep it out.
        for (int32_t id : removed) {
            // With contact 7 removed and contact 9 changed in one batch, the loop drops 7, the new
            // search for 9 can find 7 again, and this takes its row and result out a second time.
            RemoveContactItems(IContactSubscriber::contact_chg{1, id, -1});
            m_results.erase(std::remove_if(m_results.begin(), m_results.end(),
                                           [id](const IContactSubscriber::contact_chg& r) { return r.id == id; }),
                            m_results.end());
        }
    }
    RefreshVisibleItems();
}
