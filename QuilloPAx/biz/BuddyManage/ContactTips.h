// ContactTips: the tip card controller a contact tree's event sink drives: it shows the card of a hovered
// contact after a delay and hides it after another. The contacts UI's dialogs set the hook that makes one; with
// no hook a sink has no tip controller and hovering shows nothing. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/TreeItem.h"

#include <functional>
#include <memory>
#include <optional>

class IContactTips {
public:
    virtual ~IContactTips() = default;
    // Readies the event sink; the card itself is built when it is first shown.
    virtual void Create() = 0;
    // Forgets the shown item and drops the card's event sink.
    virtual void Close() = 0;
    // The card's position (screen pixels) for the next show.
    virtual void SetPosition(int x, int y) = 0;
    // Shows the item's card after the delay; a later call within the delay replaces it.
    virtual void ShowTip(const TreeItem& item) = 0;
    // Hides the card after the delay unless the mouse is on it.
    virtual void RequestHide() = 0;
    // The item whose card was shown last; none before the first show and after Close.
    virtual std::optional<TreeItem> GetShownItem() const = 0;
};

namespace ContactTips {

using Factory = std::function<std::unique_ptr<IContactTips>()>;

void SetFactory(Factory factory);
// A new tip controller, not yet created; null without a factory.
std::unique_ptr<IContactTips> Make();

}  // namespace ContactTips
