// CJoinClusterEvent: hears the join window's cancel and join buttons and hands them to the dialog, which
// watches the window's end itself. UI thread only.
#pragma once

#include <quilloui.h>

class CJoinClusterDlg;

class CJoinClusterEvent : public ns_quillo_ui::ievent_callback {
public:
    explicit CJoinClusterEvent(CJoinClusterDlg* dialog) : m_dialog(dialog) {}

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

private:
    CJoinClusterDlg* m_dialog;
};
