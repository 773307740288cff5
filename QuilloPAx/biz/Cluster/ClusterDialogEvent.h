// CClusterDialogEvent: the event sink of a group window's logic object. It hands each control event (its code and
// the control's id) to the dialog's OnControlEvent; the dialog watches its window's end itself. UI thread only.
#pragma once

#include <quilloui.h>

template <class TDialog>
class CClusterDialogEvent : public ns_quillo_ui::ievent_callback {
public:
    explicit CClusterDialogEvent(TDialog* dialog) : m_dialog(dialog) {}

    void on_event(unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) override {
        if (control != nullptr) m_dialog->OnControlEvent(message, control->get_id());
    }

private:
    TDialog* m_dialog;
};

class CJoinClusterDlg;
class CSearchClusterDlg;
class CCreateClusterDlg;
using CJoinClusterEvent = CClusterDialogEvent<CJoinClusterDlg>;
using CSearchClusterEvent = CClusterDialogEvent<CSearchClusterDlg>;
using CCreateClusterEvent = CClusterDialogEvent<CCreateClusterDlg>;
