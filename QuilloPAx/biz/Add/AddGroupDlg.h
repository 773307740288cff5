// CAddGroupDlg: the modal window that asks for a new contact group's name and creates the group with
// ZqAddContactGroup. Open (parent) shows it and releases the instance once the window has closed; a second open
// while it shows raises it. Each request carries its own name to the completion, which announces a new group as
// notification 6000 with that name (the add-contact and request windows then select it) and boxes failures.
// UI thread only.
#pragma once

#include <windows.h>

#include <zqlib/ZqTypes.h>

#include <cstdint>
#include <memory>

class IAddGroupPage;

class CAddGroupDlg {
public:
    // The instance, made on first use; Destroy deletes it.
    static CAddGroupDlg& Instance();
    static bool Exists();
    static void Destroy();
    // Shows the window over parent (or raises the open one) and, when this call opened it, releases the instance
    // after the window has closed.
    static void Open(HWND parent);
    // The logout closer: closes an open window (whose Open then releases the instance), or releases an idle one.
    static void CloseAtLogout();

    ~CAddGroupDlg();
    CAddGroupDlg(const CAddGroupDlg&) = delete;
    CAddGroupDlg& operator=(const CAddGroupDlg&) = delete;

    // Creates the page under parent and runs it until it closes; raises the open window instead.
    void Show(HWND parent);
    // The page's buttons and its window's end.
    void onOK();
    void onCancel();
    void OnPageGone();
    bool IsShowing() const { return m_showing; }

    static void OnAddGroupCompleted(_ZqAsyncArgs args);
    static size_t PendingCount();

private:
    CAddGroupDlg();
    HWND PageWindow() const;

    int32_t m_agent = 0;
    std::unique_ptr<IAddGroupPage> m_page;
    bool m_showing = false;
};
