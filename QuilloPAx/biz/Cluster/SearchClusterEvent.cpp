/*
 * Routes clicks on the wizard's two buttons: back clears the result step through Reset, while next
 * starts a search or opens the join window, depending on the pair of steps the page reports.
 * Clicks are dropped while the dialog holds no page.
 */
#include "QuilloPAx/biz/Cluster/SearchClusterEvent.h"

#include "QuilloPAx/UI/group_search_main_page.h"
#include "QuilloPAx/biz/Cluster/SearchClusterDlg.h"

namespace {

constexpr int kBackButton = 7, kNextButton = 8;

}  // namespace

void CSearchClusterEvent::on_event(unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) {
    if (control == nullptr) return;
    group_search_main_page* page = m_dialog->GetPage();
    if (message != ns_quillo_ui::kEventCommand || !page) return;
    if (control->get_id() == kBackButton) {
        m_dialog->Reset();
    } else if (control->get_id() == kNextButton) {
        // The wizard has moved on already: from step 1 only when the criteria were accepted.
        if (page->get_previous_step() == 1 && page->get_step() == 2)
            m_dialog->Search();
        else if (page->get_previous_step() == 2)
            m_dialog->JoinSelected();
    }
}
