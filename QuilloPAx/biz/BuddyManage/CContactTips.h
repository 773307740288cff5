// CContactTips: the tip controller of a contact tree. A hovered contact's card shows 600 ms after ShowTip (a
// later ShowTip within the delay replaces it) and hides 400 ms after RequestHide unless the mouse is on the
// card. The card holds one portrait connection, replaced at each show and acting only for the shown contact;
// the timers hold the controller weakly and Close kills them, so nothing runs once it is closed or gone.
// UI thread only.
#pragma once

#include "QuilloPAx/UI/buddy_info_tip_dlg.h"
#include "QuilloPAx/biz/BuddyManage/ContactTips.h"

#include <atlimage.h>

#include <boost/signals2/connection.hpp>

#include <memory>
#include <optional>
#include <string>

class CContactController;
class CContactTipsEvent;
class TContactInfo;
struct CPortraitInfo;

// The texts a contact's card shows.
struct TipContents {
    std::wstring name, presenceIcon, status, nickname, mobile, serviceNumber, mood;
};
TipContents MakeTipContents(const TContactInfo& contact, const CContactController& controller);

class CContactTips : public IContactTips {
public:
    static constexpr unsigned kShowDelayMs = 600;
    static constexpr unsigned kHideDelayMs = 400;

    CContactTips();
    ~CContactTips() override;
    CContactTips(const CContactTips&) = delete;
    CContactTips& operator=(const CContactTips&) = delete;

    void Create() override;
    void Close() override;
    void SetPosition(int x, int y) override;
    void ShowTip(const TreeItem& item) override;
    void RequestHide() override;
    std::optional<TreeItem> GetShownItem() const override { return m_shown; }

    buddy_info_tip_dlg& Card() { return m_card; }
    // The portrait the card shows.
    const std::shared_ptr<CImage>& ShownPortrait() const { return m_portrait; }
    // The theme-relative presence icon of a status code, the blocked icon for a blocked contact.
    static std::wstring PresenceIcon(int32_t code, bool blocked);

private:
    // Builds the card on its first show: most sign-ins never hover a contact, and each tree has its own card.
    bool EnsureCard();
    void ShowTipNow();
    void Hide();
    void KillTimer();
    void OnPortraitChanged(int32_t contactId, const CPortraitInfo* info);
    unsigned Schedule(unsigned delay, void (CContactTips::*step)());

    // The sink outlives the card, whose controls keep it registered until the card's window is gone.
    std::unique_ptr<CContactTipsEvent> m_sink;
    buddy_info_tip_dlg m_card;
    bool m_created = false;
    std::optional<TreeItem> m_shown;
    std::optional<TreeItem> m_pending;
    int m_x = 0;
    int m_y = 0;
    unsigned m_timer = 0;
    std::shared_ptr<CImage> m_portrait;
    boost::signals2::scoped_connection m_portraitChanged;
    std::shared_ptr<CContactTips*> m_self;
};
