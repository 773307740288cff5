// COwnerDraw (WTL): hands the owner-draw messages a window gets (map 0) or gets reflected (ALT map 1, the OCM_
// forms) to T's DrawItem, MeasureItem, CompareItem and DeleteItem. T chains to it with CHAIN_MSG_MAP(COwnerDraw<T>)
// or CHAIN_MSG_MAP_ALT(COwnerDraw<T>, 1). A DrawItem T does not provide leaves WM_DRAWITEM unhandled; the default
// MeasureItem gives menu items the menu height and other items the height of the window's font.
#pragma once

#include <atlgdi.h>
#include <atlwin.h>

namespace WTL {

template <class T>
class COwnerDraw {
public:
    BEGIN_MSG_MAP(COwnerDraw<T>)
        MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
        MESSAGE_HANDLER(WM_MEASUREITEM, OnMeasureItem)
        MESSAGE_HANDLER(WM_COMPAREITEM, OnCompareItem)
        MESSAGE_HANDLER(WM_DELETEITEM, OnDeleteItem)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
        MESSAGE_HANDLER(OCM_MEASUREITEM, OnMeasureItem)
        MESSAGE_HANDLER(OCM_COMPAREITEM, OnCompareItem)
        MESSAGE_HANDLER(OCM_DELETEITEM, OnDeleteItem)
    END_MSG_MAP()

    LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
        T* self = static_cast<T*>(this);
        self->SetMsgHandled(TRUE);
        self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        bHandled = self->IsMsgHandled();
        return TRUE;
    }
    LRESULT OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
        T* self = static_cast<T*>(this);
        self->SetMsgHandled(TRUE);
        self->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
        bHandled = self->IsMsgHandled();
        return TRUE;
    }
    LRESULT OnCompareItem(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
        T* self = static_cast<T*>(this);
        self->SetMsgHandled(TRUE);
        const LRESULT result = self->CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam));
        bHandled = self->IsMsgHandled();
        return result;
    }
    LRESULT OnDeleteItem(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
        T* self = static_cast<T*>(this);
        self->SetMsgHandled(TRUE);
        self->DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lParam));
        bHandled = self->IsMsgHandled();
        return TRUE;
    }

    // Overridables (by name hiding in T)
    void DrawItem(LPDRAWITEMSTRUCT) { SetMsgHandled(FALSE); }
    void MeasureItem(LPMEASUREITEMSTRUCT item) {
        if (item->CtlType == ODT_MENU) {
            item->itemHeight = static_cast<UINT>(::GetSystemMetrics(SM_CYMENU));
            return;
        }
        TEXTMETRICW metrics = {};
        HDC dc = ::CreateCompatibleDC(nullptr);
        ::GetTextMetricsW(dc, &metrics);
        ::DeleteDC(dc);
        item->itemHeight = static_cast<UINT>(metrics.tmHeight);
    }
    int CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
    void DeleteItem(LPDELETEITEMSTRUCT) {}

    BOOL IsMsgHandled() const { return m_bHandledOD; }
    void SetMsgHandled(BOOL handled) { m_bHandledOD = handled; }

private:
    BOOL m_bHandledOD = FALSE;
};

}  // namespace WTL

#ifndef _WTL_NO_AUTOMATIC_NAMESPACE
using namespace WTL;
#endif
