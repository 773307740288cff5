/*
 * Fills a window with one group's details and runs it modally. Show creates the window, has
 * FillInfo write the texts and blocks until the window is closed. The portrait can arrive later
 * than the texts, through a callback whose connection is held in m_portrait.
 */
#include "QuilloPAx/biz/Cluster/ClusterDetailDlg.h"

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/biz/Cluster/ClusterWindows.h"

#include <atlimage.h>

namespace {

constexpr int kJoinText = 3, kName = 7, kNumber = 9, kCategory = 11, kMembers = 13, kIntroduce = 15;

}  // namespace

void CClusterDetailDlg::Show(HWND parent, const std::wstring& address, const std::wstring& number,
                             const std::wstring& name, const std::wstring& joinText, const std::wstring& category,
                             const std::wstring& memberText, const std::wstring& introduce,
                             const std::wstring& portraitName, int32_t groupId) {
    // A non-zero result means there is no window, so nothing is filled and the stored address
    // stays as it was.
    if (create(parent, Util::ResolveInstallPath(L"theme"),
               Util::ResolveInstallPath(L"theme/config/group_search/group_search_detail_info.xml")) != 0) {
        ZQLOG_WARNING(L"group detail window not made");
        return;
    }
    // Has to come before show_modal, which does not return until the window is closed.
    FillInfo(address, number, name, joinText, category, memberText, introduce, portraitName, groupId);
    show_modal();
    // The dialog object outlives its window, and the callback captures this, so the connection is
    // cut here instead of waiting for the destructor.
    m_portrait.disconnect();
    m_address = address;
}

void CClusterDetailDlg::FillInfo(const std::wstring& address, const std::wstring& number, const std::wstring& name,
                                 const std::wstring& joinText, const std::wstring& category,
                                 const std::wstring& memberText, const std::wstring& introduce,
                                 const std::wstring& portraitName, int32_t groupId) {
    if (const std::shared_ptr<CImage> portrait = ClusterWindows::GroupPortrait(
            address, portraitName, groupId,
            [this](HBITMAP arrived) {
                // A portrait that arrives when there is no window is dropped.
                if (get_window()) set_portrait(arrived);
            },
            m_portrait))
        set_portrait(static_cast<HBITMAP>(*portrait));
    set_line(kJoinText, joinText);
    set_line(kName, name);
    set_caption(name);
    set_line(kNumber, number);
    set_line(kMembers, memberText);
    set_line(kCategory, ClusterWindows::CategoryText(category));
    set_line(kIntroduce, introduce);
}
