/*
 * Passes calls between the contacts UI and the rest of the client through one process-wide set of
 * callables. Each forwarding method first tests its callable: an unset one is traced and the call
 * dropped or answered with an empty result, a set one gets the arguments unchanged. The logout
 * closers and the reload flag live apart from the callables, in function-local statics made on
 * first use.
 */
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"

#include "QuilloPAx/Main/util/ZQLog.h"

namespace {

std::vector<std::function<void()>>& LogoutClosers() {
    static std::vector<std::function<void()>> closers;
    return closers;
}

}  // namespace

ContactHost& ContactHost::Get() {
    static ContactHost host;
    return host;
}

void ContactHost::MenuEvent(int command, const std::vector<TreeItem>* items, int groupId, int value) {
    if (!Get().onMenuEvent) {
        ZQLOG_TRACE(L"no menu handler: command %d dropped", command);
        return;
    }
    Get().onMenuEvent(command, items, groupId, value);
}

void ContactHost::ContactStateChange(int kind, const std::wstring& document) {
    if (!Get().onContactStateChange) {
        ZQLOG_TRACE(L"no container: contact state change dropped");
        return;
    }
    Get().onContactStateChange(kind, document);
}

void ContactHost::PopupLadderWindow(int type, const std::wstring& info, const std::wstring& title,
                                    const std::shared_ptr<Gdiplus::Image>& image, const std::wstring& eventValue) {
    if (!Get().popupLadderWindow) {
        ZQLOG_TRACE(L"no notices: notice %d dropped", type);
        return;
    }
    Get().popupLadderWindow(type, info, title, image, eventValue);
}

std::vector<std::wstring> ContactHost::OwnedGroupTitles() {
    if (!Get().ownedGroupTitles) {
        ZQLOG_TRACE(L"no personal groups");
        return {};
    }
    return Get().ownedGroupTitles();
}

std::shared_ptr<Gdiplus::Image> ContactHost::NoticePortrait(int32_t contactId) {
    if (!Get().noticePortrait) {
        ZQLOG_TRACE(L"no notice portrait for %d", contactId);
        return {};
    }
    return Get().noticePortrait(contactId);
}

void ContactHost::AddLogoutCloser(std::function<void()> closer) { LogoutClosers().push_back(std::move(closer)); }

void ContactHost::RunLogoutClosers() {
    // A run does not remove the closers, so they run again at the next logout. A closer must not
    // add another one from here, because push_back can reallocate the vector being walked.
    for (const auto& closer : LogoutClosers())
        if (closer) closer();
}

// Returns a reference, so callers read and write the one stored flag through it.
bool& ContactHost::GroupsReloadFlag() {
    static bool reload = true;
    return reload;
}
