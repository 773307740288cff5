// CLadderWindowController: the pop-up notices the container shows at the corner of the screen. Each notice goes
// to the container as a small LadderWindow document (OnPopupLadderWindow); the user's action on it comes back as
// notification 7000 and reaches the slots its producer connected for the notice's window type. UI thread.
#pragma once

#include <boost/any.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <map>
#include <memory>
#include <string>

#include "QuilloPAx/Main/util/Singleton.h"

namespace Gdiplus {
class Image;
}

// The window type of a notice: 1 a group event, 1001 an add-buddy request, 1002 and 1003 a contact's answer.
using LadderWndType = int;

class CLadderWindowController : public Singleton<CLadderWindowController> {
public:
    using ActionSignal = boost::signals2::signal<void(LadderWndType, std::wstring)>;

    // Sends one notice; the image, when given, is saved as a numbered BMP in the notices' folder.
    void PopupLadderWindow(LadderWndType type, const std::wstring& info, const std::wstring& title,
                           const std::shared_ptr<Gdiplus::Image>& image, const std::wstring& eventValue);
    // Connects a slot, at the back, to the actions on notices of the type.
    boost::signals2::connection Connect(LadderWndType type, const ActionSignal::slot_type& slot);
    // Calls the type's slots with the value; nothing for a type without slots.
    void OnLadderAction(LadderWndType type, const std::wstring& value);
    void OnActionMessage(unsigned long id, boost::any value);

    const std::wstring& GetImageFolder() const { return m_imageFolder; }

private:
    friend class Singleton<CLadderWindowController>;
    CLadderWindowController();

    std::wstring m_imageFolder;
    std::map<LadderWndType, std::shared_ptr<ActionSignal>> m_signals;
    boost::signals2::scoped_connection m_action;
};
