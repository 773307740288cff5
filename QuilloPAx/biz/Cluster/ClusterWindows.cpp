#include "QuilloPAx/biz/Cluster/ClusterWindows.h"

#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/UI/LinkSentence.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterDetailDlg.h"
#include "QuilloPAx/biz/Cluster/JoinClusterDlg.h"

#include <atlimage.h>

#include <zqlib/ZqContacts.h>
#include <zqlib/ZqPGroup.h>

#include <map>

namespace ClusterWindows {

namespace {

std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

}  // namespace

std::wstring GroupText(int32_t agent, int32_t groupId) {
    _ZqPGroupDetail* group = ZqQueryPGroupInfo(agent, groupId);
    if (group == nullptr) return std::wstring();
    const std::wstring text = ShortGroupWindowName(Text(group->name)) + L"（" + std::to_wstring(group->number) + L"）";
    ZqFreePGroupInfo(group);
    return text;
}

std::wstring ContactText(int32_t agent, int32_t contactId) {
    _ZqContactCatalog* contact = ZqQueryContactCatalog(agent, contactId);
    if (contact == nullptr) return std::wstring();
    const std::wstring identity = Text(contact->sid);
    std::wstring name = Text(contact->localName);
    if (name.empty()) name = Text(contact->nickname);
    if (name.empty()) name = identity;
    ZqFreeContactCatalog(contact);
    return ShortGroupWindowName(name) + L"（" + identity + L"）";
}

std::wstring CategoryText(const std::wstring& code) {
    std::map<std::wstring, std::wstring> names;
    CCluster::Instance().LoadCategories(names);
    const auto found = names.find(code);
    std::wstring text = found == names.end() ? L"其他/其他" : found->second;
    if (text.find(L'/') == std::wstring::npos) text += L"/其他";
    return text;
}

std::shared_ptr<ATL::CImage> GroupPortrait(const std::wstring& uri, const std::wstring& portraitName, int32_t groupId,
                                      std::function<void(HBITMAP)> arrived,
                                      boost::signals2::scoped_connection& connection) {
    CPortraitInfo portrait;
    CPortraitController& portraits = CPortraitController::Instance();
    if (!portraitName.empty()) {
        connection.disconnect();
        const bool now = portraits.ConnectNamedPortrait(
            uri, portraitName, &portrait,
            [arrived](std::wstring, const CPortraitInfo* info) {
                if (info && info->Usable()) arrived(static_cast<HBITMAP>(*info->image));
            },
            connection);
        return now && portrait.Usable() ? portrait.image : nullptr;
    }
    return portraits.LoadGroupPortraitImage(groupId, &portrait, true) && portrait.Usable() ? portrait.image : nullptr;
}

void ShowUnasked(ns_quillo_ui::iwindow* window) {
    if (window == nullptr) return;
    window->center();
    ShowWindow(window->get_hwnd(), SW_SHOWMINIMIZED);
    if (HWND main = Util::GetVisibleMainWindow()) SetFocus(main);
    window->flash(2, 2, 500);
}

void OpenGroupDetail(int32_t agent, int32_t groupId) {
    std::wstring address, name, number, category, introduce, members, join;
    if (_ZqPGroupDetail* group = ZqQueryPGroupInfo(agent, groupId)) {
        address = Text(group->uri);
        name = Text(group->name);
        number = std::to_wstring(group->number);
        category = Text(group->category);
        introduce = Text(group->introduce);
        members = std::to_wstring(group->currentMemberCount) + L"/" + std::to_wstring(group->limitMemberCount);
        join = CJoinClusterDlg::PolicyNote(group->validType);
        ZqFreePGroupInfo(group);
    }
    auto detail = std::make_shared<CClusterDetailDlg>();
    detail->Show(Util::GetVisibleMainWindow(), address, number, name, join, category, members, introduce, L"",
                 groupId);
}

}  // namespace ClusterWindows
