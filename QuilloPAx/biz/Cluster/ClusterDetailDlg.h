// CClusterDetailDlg: the modal window with one group's details (name, number, member count, category, join
// policy, introduction and portrait), opened from the group links of the approval windows. Made on the heap by
// its caller and gone when the caller is done. UI thread only.
#pragma once

#include <windows.h>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <string>

#include "QuilloPAx/UI/group_search_join_page.h"

class CClusterDetailDlg : public group_search_detail_info_page {
public:
    CClusterDetailDlg() = default;

    // Builds the window over parent, fills it and runs it until the user closes it.
    void Show(HWND parent, const std::wstring& address, const std::wstring& number, const std::wstring& name,
              const std::wstring& joinText, const std::wstring& category, const std::wstring& memberText,
              const std::wstring& introduce, const std::wstring& portraitName, int32_t groupId);
    void FillInfo(const std::wstring& address, const std::wstring& number, const std::wstring& name,
                  const std::wstring& joinText, const std::wstring& category, const std::wstring& memberText,
                  const std::wstring& introduce, const std::wstring& portraitName, int32_t groupId);
    const std::wstring& GetAddress() const { return m_address; }

private:
    std::wstring m_address;
    boost::signals2::scoped_connection m_portrait;
};
