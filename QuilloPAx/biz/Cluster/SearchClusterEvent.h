// CSearchClusterEvent: hears the group search wizard's back and next/join buttons and hands them to the dialog, which
// watches the window's end itself. UI thread only.
#pragma once

#include <quilloui.h>

class CSearchClusterDlg;

class CSearchClusterEvent : public ns_quillo_ui::ievent_callback {
public:
    explicit CSearchClusterEvent(CSearchClusterDlg* dialog) : m_dialog(dialog) {}

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

private:
    CSearchClusterDlg* m_dialog;
};
