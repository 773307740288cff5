/*
 * Keeps the creation hooks of the contact dialogs' windows, makes pages and the list panel through
 * them, and delays the deletion of objects that may still be running a callback. Hooks and waiting
 * objects live in function-local statics, so they exist from first use. GroupChoices stands apart
 * and fills the dialogs' group lists from the contact controller.
 */
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"

namespace ContactPages {
namespace {

// Each page type gets its own instance of this function and so its own hook.
template <class Page>
Hook<Page>& Registered() {
    static Hook<Page> hook;
    return hook;
}

std::vector<std::shared_ptr<void>>& Released() {
    static std::vector<std::shared_ptr<void>> released;
    return released;
}

PanelHook& RegisteredPanel() {
    static PanelHook hook;
    return hook;
}

}  // namespace

template <class Page>
void SetHook(Hook<Page> hook) {
    Registered<Page>() = std::move(hook);
}

template <class Page>
std::unique_ptr<Page> Make() {
    // Pages let go earlier are deleted here, so Make must not be called from inside a callback of
    // a page that is waiting.
    EmptyReleased();
    if (!Registered<Page>()) {
        ZQLOG_TRACE(L"no page of this kind: no window");
        return nullptr;
    }
    return Registered<Page>()();
}

// The template bodies are visible only in this source file, so each page type needs its
// instantiations here; a new page type without a line below fails to link.
#define QUILLO_CONTACT_PAGE(Page)                  \
    template void SetHook<Page>(Hook<Page> hook); \
    template std::unique_ptr<Page> Make<Page>();
QUILLO_CONTACT_PAGE(IAddFriendPage)
QUILLO_CONTACT_PAGE(IAddGroupPage)
QUILLO_CONTACT_PAGE(IInviteFriendPage)
QUILLO_CONTACT_PAGE(ISubscriptionPage)
QUILLO_CONTACT_PAGE(IPersonalInfoPage)
#undef QUILLO_CONTACT_PAGE

void SetPanelHook(PanelHook hook) { RegisteredPanel() = std::move(hook); }

std::unique_ptr<IContactListPanel> MakePanel(HWND window, ns_quillo_ui::itree* tree, CZqRichEdit* pickedBox,
                                             const std::vector<int32_t>* participants) {
    if (!RegisteredPanel()) {
        ZQLOG_TRACE(L"no contact list panel");
        return nullptr;
    }
    return RegisteredPanel()(window, tree, pickedBox, participants);
}

void ReleaseLater(std::shared_ptr<void> object) {
    if (!object) return;
    Released().push_back(std::move(object));
    // Only the first object posts a signal; later ones join the list and go with it. If Make
    // empties the list before then, the signal finds nothing to do.
    if (Released().size() == 1) MsgMgr::PostSignal([] { EmptyReleased(); });
}

void EmptyReleased() {
    // Moved out first: a page's destructor may release another.
    std::vector<std::shared_ptr<void>> released;
    released.swap(Released());
    released.clear();
}

int GroupChoices(int32_t selectId, const std::wstring& selectName, std::vector<std::wstring>& names,
                 std::vector<int32_t>& ids) {
    names.clear();
    ids.clear();
    int selected = -1;
    const CContactController& controller = CContactController::Instance();
    for (int i = 0;; ++i) {
        std::wstring name;
        const int32_t id = controller.GetGroupAt(i, name);
        if (id == kNoParentGroupId) break;
        // The first match wins, and the size before the push is its index: with groups 5 and 8 and
        // selectId 8, the second round finds one name stored and selects 1. A given name makes
        // selectId irrelevant.
        if (selected < 0 && (selectName.empty() ? id == selectId : name == selectName))
            selected = static_cast<int>(names.size());
        names.push_back(name);
        ids.push_back(id);
    }
    return selected;
}

}  // namespace ContactPages
