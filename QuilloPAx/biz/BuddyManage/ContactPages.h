// The windows of the contact dialogs as the dialogs see them: one interface per page, which the main panel's
// subsystem implements and makes through a creation hook that it sets at registration. Each dialog owns the page
// it made; a page forwards its controls' events to the dialog operations named below. With no hook set a dialog
// writes a log line and opens no window. UI thread only.
#pragma once

#include <windows.h>

#include <atlimage.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>


class CZqRichEdit;
typedef struct _TREEITEM* HTREEITEM;
namespace ns_quillo_ui {
class itree;
}

// The add-contact window. Events: OK -> CAddFriendDlg::onOK, Cancel -> Close, the radios -> SetMode (1 mobile,
// 2 service number), the number edits -> OnMobileTextChanged / OnServiceNumberTextChanged, the new-group button
// -> OpenAddGroup, the contact links -> OpenContactInfo, the window's end -> OnPageGone.
class IAddFriendPage {
public:
    virtual ~IAddFriendPage() = default;
    virtual bool create(const std::wstring& theme_path, const std::wstring& layout_path) = 0;
    // The window while it is one, else null.
    virtual HWND get_hwnd() = 0;
    // 1 selects the mobile radio and edit, 2 the service-number ones.
    virtual void select_mode(int mode) = 0;
    virtual bool mobile_mode_selected() = 0;
    // The active number edit's text.
    virtual std::wstring number_text() = 0;
    virtual std::wstring mobile_number() = 0;
    virtual void set_mobile_number(const std::wstring& text) = 0;
    virtual std::wstring service_number() = 0;
    virtual void set_service_number(const std::wstring& text) = 0;
    virtual std::wstring my_name() = 0;
    virtual void set_my_name(const std::wstring& text) = 0;
    virtual std::wstring local_name() = 0;
    virtual void set_local_name(const std::wstring& text) = 0;
    // Fills the group list; index -1 selects nothing.
    virtual void set_groups(const std::vector<std::wstring>& names, int index) = 0;
    // The selected group's index, -1 for none.
    virtual int group_index() = 0;
    // The info line under the number: its text, and whether it shows.
    virtual void show_notice(const std::wstring& text) = 0;
    virtual void show_notice_line(bool visible) = 0;
    // The note shown in mobile mode.
    virtual void show_mobile_link(bool visible) = 0;
    // The found contact's portrait (repainted); false for show_contact_controls clears the lookup area.
    virtual void show_portrait(const std::shared_ptr<CImage>& image) = 0;
    virtual void show_contact_controls(bool visible) = 0;
    // Sets the edits up for the mode, focuses the active one, centres and shows the window.
    virtual void show_for_mode() = 0;
    virtual void bring_to_top() = 0;
    // Destroys the window without reporting OnPageGone.
    virtual void close() = 0;
};

// The add-group window, modal: create returns when the window has closed. Events: OK -> CAddGroupDlg::onOK,
// Cancel -> onCancel, the window's end -> OnPageGone.
class IAddGroupPage {
public:
    virtual ~IAddGroupPage() = default;
    virtual bool create(HWND parent, const std::wstring& theme_path, const std::wstring& layout_path) = 0;
    virtual HWND get_hwnd() = 0;
    virtual std::wstring name_text() = 0;
    // Closes the window, which ends create.
    virtual void close() = 0;
    virtual void bring_to_top() = 0;
};

// The invitation window. Events: OK -> CInviteFriendDlg::OnOK (number, name), Cancel -> Close, the window's end
// -> OnPageGone.
class IInviteFriendPage {
public:
    virtual ~IInviteFriendPage() = default;
    virtual bool create(const std::wstring& theme_path, const std::wstring& layout_path) = 0;
    virtual HWND get_hwnd() = 0;
    virtual void set_mobile_number(const std::wstring& text) = 0;
    virtual void set_my_name(const std::wstring& text) = 0;
    // Destroys the window without reporting OnPageGone.
    virtual void close() = 0;
    virtual void bring_to_top() = 0;
};

// The contact request window. Events, each with the requester id given to set_request: OK ->
// CSubscriptionDlg::Accept, Cancel -> Ignore, the new-group button -> OpenAddGroup, the requester links ->
// OpenRequesterInfo, the window's end from outside -> OnPageGone.
class ISubscriptionPage {
public:
    virtual ~ISubscriptionPage() = default;
    virtual bool create(const std::wstring& theme_path, const std::wstring& layout_path) = 0;
    virtual HWND get_hwnd() = 0;
    virtual void set_request(int32_t requester, bool typeFlag) = 0;
    virtual void set_introduce(const std::wstring& greeting, const std::wstring& name) = 0;
    virtual void set_title(const std::wstring& text) = 0;
    virtual void set_portrait(const std::shared_ptr<CImage>& image) = 0;
    virtual void set_groups(const std::vector<std::wstring>& names, int index) = 0;
    virtual void show() = 0;
    virtual void bring_to_top() = 0;
    // The answer: 1 accept, 2 refuse; the local name, the group index (-1 none) and the block box.
    virtual int choice() = 0;
    virtual std::wstring local_name() = 0;
    virtual int group_index() = 0;
    virtual bool block_selected() = 0;
    // Destroys the window without reporting OnPageGone.
    virtual void close() = 0;
};

// A contact's personal information window, its frame with the basic and advanced tabs. The window's end ->
// CPersonController::Remove (contact id).
class IPersonalInfoPage {
public:
    virtual ~IPersonalInfoPage() = default;
    virtual bool create(const std::wstring& theme_path, const std::wstring& layout_path) = 0;
    virtual HWND get_hwnd() = 0;
    virtual void set_contact_id(int32_t contactId) = 0;
    virtual void set_title(const std::wstring& text) = 0;
    virtual void bring_to_top() = 0;
    // Destroys the window (which reports its end).
    virtual void destroy() = 0;
    // Basic tab.
    virtual void set_portrait(const std::shared_ptr<CImage>& image) = 0;
    virtual void set_level_icons(const std::vector<HICON>& icons) = 0;
    virtual void set_level_text(const std::wstring& text) = 0;
    virtual void set_local_name(const std::wstring& text, int32_t relation) = 0;
    virtual void set_info(const std::wstring& mobile, const std::wstring& serviceNo, const std::wstring& nickname,
                          const std::wstring& name, const std::wstring& gender, const std::wstring& province,
                          const std::wstring& city, const std::wstring& mood, const std::wstring& groups,
                          const std::wstring& userId) = 0;
    // Advanced tab.
    virtual void set_birth(const std::wstring& year, const std::wstring& month, const std::wstring& day,
                           const std::wstring& age, const std::wstring& bloodType, const std::wstring& zodiac,
                           const std::wstring& starSign) = 0;
    virtual void set_contact(const std::wstring& mobile, const std::wstring& workEmail) = 0;
    virtual void set_work(const std::wstring& company, const std::wstring& website, const std::wstring& jobTitle) = 0;
};

// The tree with check boxes of the selection frame, over the frame page's tree and picked-contacts box.
class IContactListPanel {
public:
    virtual ~IContactListPanel() = default;
    // Shows every pickable contact by group.
    virtual void Fill() = 0;
    // Shows the matches (everything for an empty text); false when a non-empty text matches nothing.
    virtual bool Search(const std::wstring& text) = 0;
    // A row's check box changed: the contact joins or leaves the picks and the box; a tick past the limit is
    // undone and sets limit_reached.
    virtual void ToggleCheck(HTREEITEM row, bool ticked) = 0;
    // Opens the group under the cursor and closes the others.
    virtual void OnClick() = 0;
    // Ticks every row of each contact, reporting the changes as check events.
    virtual void Preselect(const std::vector<int32_t>& contacts) = 0;
    virtual bool HasRowFor(int32_t contactId) = 0;
    // Sets the check box of every row of the contact; with notify the tree reports each change.
    virtual void SetContactChecks(int32_t contactId, bool ticked, bool notify) = 0;
    virtual void RemovePicked(int32_t contactId) = 0;
    // Forgets the row recorded for the contact and redraws the tree.
    virtual void ForgetRow(int32_t contactId) = 0;
    virtual bool limit_reached() = 0;
    // The picked contacts' ids in the order they were ticked.
    virtual std::vector<int32_t> picked() = 0;
};

namespace ContactPages {

template <class Page>
using Hook = std::function<std::unique_ptr<Page>()>;
// The panel is made over the frame's window, tree and box, with the contacts already in the conversation (null:
// none); they never show and count against the limit.
using PanelHook = std::function<std::unique_ptr<IContactListPanel>(
    HWND window, ns_quillo_ui::itree* tree, CZqRichEdit* pickedBox, const std::vector<int32_t>* participants)>;

// Sets the hook of a page type (IAddFriendPage, IAddGroupPage, IInviteFriendPage, ISubscriptionPage,
// IPersonalInfoPage); empty removes it.
template <class Page>
void SetHook(Hook<Page> hook);
// A new page, not yet created; null (and a log line) without a hook.
template <class Page>
std::unique_ptr<Page> Make();

void SetPanelHook(PanelHook hook);
std::unique_ptr<IContactListPanel> MakePanel(HWND window, ns_quillo_ui::itree* tree, CZqRichEdit* pickedBox,
                                             const std::vector<int32_t>* participants);

// A page (or a dialog holding one) that may be inside its own event callback when it is let go is deleted after
// the callback: on the next turn of the message loop, at the next Make, or by EmptyReleased.
void ReleaseLater(std::shared_ptr<void> object);
void EmptyReleased();

// The user's contact groups in list order (never the fixed ones): their names and ids. Answers the index of the
// group whose id is selectId or, with a name given, whose name is selectName; -1 when none.
int GroupChoices(int32_t selectId, const std::wstring& selectName, std::vector<std::wstring>& names,
                 std::vector<int32_t>& ids);

}  // namespace ContactPages
