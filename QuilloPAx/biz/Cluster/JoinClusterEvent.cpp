/*
 * Turns a click on the join window's cancel button into Close and one on its join button into
 * Apply; other messages, and those without a control, are ignored.
 */
#include "QuilloPAx/biz/Cluster/JoinClusterEvent.h"

#include "QuilloPAx/biz/Cluster/JoinClusterDlg.h"

namespace {

constexpr int kCancelButton = 16, kJoinButton = 18;

}  // namespace

void CJoinClusterEvent::on_event(unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) {
    if (control == nullptr) return;
    if (message != ns_quillo_ui::kEventCommand) return;
    if (control->get_id() == kCancelButton) m_dialog->Close();
    if (control->get_id() == kJoinButton) m_dialog->Apply();
}
