// CFileDialog (WTL): the open or save file dialog over GetOpenFileNameW and GetSaveFileNameW. The filter may
// separate its descriptions and patterns with "|" or with NULs (ending in two); m_szFileName holds the initial name
// and the chosen path, up to 32,767 characters, as Linux paths may be longer than MAX_PATH.
#pragma once

#include <cstring>
#include <cwchar>
#include <vector>

#include <commdlg.h>

#include <atlwin.h>

namespace WTL {

template <class T>
class CFileDialogImpl {
public:
    static constexpr DWORD kMaxPath = 32767;
    OPENFILENAMEW m_ofn;
    BOOL m_bOpenFileDialog;
    WCHAR m_szFileTitle[MAX_PATH];
    WCHAR m_szFileName[kMaxPath + 1];

    CFileDialogImpl(BOOL openFileDialog, LPCWSTR defaultExtension = nullptr, LPCWSTR fileName = nullptr,
                    DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr,
                    HWND parent = nullptr)
        : m_bOpenFileDialog(openFileDialog) {
        std::memset(&m_ofn, 0, sizeof m_ofn);
        m_szFileTitle[0] = L'\0';
        m_szFileName[0] = L'\0';
        m_ofn.lStructSize = sizeof m_ofn;
        m_ofn.lpstrFile = m_szFileName;
        m_ofn.nMaxFile = kMaxPath + 1;
        m_ofn.lpstrDefExt = defaultExtension;
        m_ofn.lpstrFileTitle = m_szFileTitle;
        m_ofn.nMaxFileTitle = MAX_PATH;
        m_ofn.Flags = flags;
        m_ofn.hwndOwner = parent;
        m_ofn.hInstance = _AtlBaseModule.GetResourceInstance();
        if (fileName) {
            std::wcsncpy(m_szFileName, fileName, kMaxPath);
            m_szFileName[kMaxPath] = L'\0';
        }
        SetFilter(filter);
    }

    // IDOK with the chosen path in m_szFileName, IDCANCEL when the user cancelled.
    INT_PTR DoModal(HWND parent = ::GetActiveWindow()) {
        if (!m_ofn.hwndOwner) m_ofn.hwndOwner = parent;
        const BOOL chosen = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
        return chosen ? IDOK : IDCANCEL;
    }

private:
    // Keeps a NUL-separated copy of the filter, whichever form it came in.
    void SetFilter(LPCWSTR filter) {
        filter_.clear();
        if (!filter) return;
        if (std::wcschr(filter, L'|')) {
            for (const wchar_t* p = filter; *p; ++p) filter_.push_back(*p == L'|' ? L'\0' : *p);
        } else {
            for (const wchar_t* p = filter; *p || p[1]; ++p) filter_.push_back(*p);
        }
        while (filter_.size() < 2 || filter_[filter_.size() - 1] != L'\0' || filter_[filter_.size() - 2] != L'\0')
            filter_.push_back(L'\0');
        m_ofn.lpstrFilter = filter_.data();
    }
    std::vector<wchar_t> filter_;
};

class CFileDialog : public CFileDialogImpl<CFileDialog> {
public:
    CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension = nullptr, LPCWSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr, HWND parent = nullptr)
        : CFileDialogImpl<CFileDialog>(openFileDialog, defaultExtension, fileName, flags, filter, parent) {}
};

}  // namespace WTL

#ifndef _WTL_NO_AUTOMATIC_NAMESPACE
using namespace WTL;
#endif
