// SmsReceiverPicker: the receiver choice of the scheduled-SMS wizard and of the group-SMS page, one set of rules
// for both (the group invitation window picks its invitees with it under its own Rules): a check-box tree of the contacts that can receive SMS (the user's own item "我自己" first, the
// ungrouped contacts at the root, no strangers), a search over it, the receivers box with its entries, its
// double-click and its "删除" menu, and the limit of 32 receivers, the user included. The owner attaches the
// controls of its window, hears every change (to update Next, the layout and the counter) and forwards the tree's
// and the box's events. UI thread only.
#pragma once

#include <quilloui.h>

#include <atlimage.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QuilloPAx/UI/PickerPieces.h"

class CZqRichEdit;
class TContactInfo;

class SmsReceiverPicker {
public:
    static constexpr int kMaxReceivers = 32;
    static constexpr const wchar_t* kMyselfText = L"我自己";
    static constexpr const wchar_t* kDeleteCommand = L"ID_QUILLO_MUL_DELSMS";

    struct Receiver {
        int32_t id = 0;
        std::wstring name;
    };
    // The controls of the owner's window; the picker does not own them.
    struct Controls {
        ns_quillo_ui::icontrol* tree = nullptr;
        CZqRichEdit* box = nullptr;
        ns_quillo_ui::icontrol* noResult = nullptr;
        HWND owner = nullptr;  // message boxes and the menu
    };

    // What sets a picker apart; the defaults are the SMS windows'.
    struct Rules {
        bool myself = true;  // the user's own item leads the tree and counts against the limit
        bool sms = true;     // only contacts that can receive SMS; else contacts reached by phone only are left out
        const wchar_t* limitText = L"您最多能选择32个联系人";  // the warning when a tick would pass the limit
    };

    explicit SmsReceiverPicker(std::wstring menuFile);
    SmsReceiverPicker(std::wstring menuFile, Rules rules);
    ~SmsReceiverPicker();
    SmsReceiverPicker(const SmsReceiverPicker&) = delete;
    SmsReceiverPicker& operator=(const SmsReceiverPicker&) = delete;

    void Attach(const Controls& controls);
    // The window is going: the controls are no longer touched (the choice is kept).
    void Detach();
    // Runs after every change of the choice.
    void SetChangedHandler(std::function<void()> handler) { m_changed = std::move(handler); }

    // Whether a contact may be offered: its status class, SMS capability and restriction; in the tree not with
    // relation status 5, in search results not a stranger.
    static bool CanReceive(const TContactInfo& contact, bool searchResult);
    // Whether this picker offers a contact: CanReceive, or under Rules::sms false any contact that can be reached
    // but by phone alone, not restricted, not refused (5) in the tree and not a stranger among search results.
    bool Offered(const TContactInfo& contact, bool searchResult) const;
    static std::wstring DisplayName(const TContactInfo& contact);

    void LoadReceiverTree();
    // Applies the search text: an empty one brings the full tree back with the choice ticked again.
    void SearchReceivers(const std::wstring& text);
    // Ticks the contacts' items as a click would (under the usual limit).
    void Preselect(const std::vector<std::shared_ptr<TContactInfo>>& contacts);
    // Ticks the user's own item as a click would.
    void CheckMyself();
    // The tree's events 3376, 3385 and 3389; true when handled. A refused tick sets result to 1, so that the
    // tree keeps the item as it was.
    bool OnTreeEvent(unsigned event, WPARAM wparam, LPARAM lparam, int& result);
    // True when the change is refused (a receiver past the limit).
    bool OnReceiverChecked(HTREEITEM item, int state);
    // The receivers box's mouse messages on an entry: 515 removes it, 517 opens its menu.
    void OnReceiverBoxEvent(UINT message, int key);
    void OnReceiverMenuCommand(const std::wstring& command);
    void ExpandGroupAtCursor();
    bool TreeHasReceiver(int32_t id);
    void RemoveReceiver(int32_t id);
    // Forgets the whole choice and refills the tree (a new SMS after a send).
    void Reset();

    const std::vector<Receiver>& Receivers() const { return m_receivers; }
    std::vector<int32_t> ReceiverIds() const;
    bool Myself() const { return m_myself; }
    bool LimitReached() const { return m_limitReached; }
    bool Empty() const { return m_receivers.empty() && !m_myself; }
    // "已选择[n]人，还能再邀请[m]人".
    std::wstring CounterText() const;
    // The receivers' names joined by the separator.
    std::wstring JoinedNames(const std::wstring& separator) const;
    const std::wstring& SearchText() const { return m_searchText; }

private:
    ns_quillo_ui::itree* Tree() const;
    void ClearTree();
    HTREEITEM InsertContact(const std::shared_ptr<TContactInfo>& contact,
                            const std::shared_ptr<TContactGroup>& group, HTREEITEM parent);
    int StatusImage(const TContactInfo& contact) const;
    // Ticks or clears every item that shows the contact (recording it), children of each root item first.
    void CheckContactItems(const TContactInfo* contact, int state, int notify);
    void CheckFoundContact(const TContactInfo* contact);
    void AddBoxEntry(int32_t key, const std::wstring& text);
    void RemoveBoxEntry(int32_t key);
    void RemoveEntry(int32_t key);
    HTREEITEM MyselfItem() const;
    // Whether a contact of this status class is left out of the tree and of its group's count.
    bool Hidden(int32_t statusClass) const;
    void RefreshTree();
    void Changed();

    std::wstring m_menuFile;
    Rules m_rules;
    Controls m_controls;
    std::function<void()> m_changed;
    PickerTree m_itemData;
    PresenceIconList m_icons;
    std::shared_ptr<CImage> m_myPortrait;

    std::vector<Receiver> m_receivers;
    std::map<int32_t, HTREEITEM> m_items;
    std::vector<std::shared_ptr<TContactInfo>> m_picked;
    std::wstring m_searchText;
    std::vector<std::shared_ptr<TContactInfo>> m_searchResults;
    bool m_myself = false;
    bool m_limitReached = false;
    int32_t m_menuKey = -1;
    PickerGroupToggle m_groupToggle;
};
