// The multi-contact selection frame's fixture: the contact dialogs' fixture with a helper that runs a frame's
// modal show, lets a script act on the open window and ends it with OK or Cancel.
#pragma once

#include "QuilloPAx/UI/select_contacts_page.h"
#include "QuilloPAx/biz/BuddyManage/MultiCreator.h"
#include "tests/QuilloPAx/biz/ContactDialogsFixture.h"

#include <functional>
#include <string>

namespace quillo::test {

class SelectionFrame : public ContactDialogs {
protected:
    // The frame whose window is open.
    CMultiSelectFrameImpl& Frame() {
        CMultiSelectFrameImpl* file = CMultiCreator::Instance().FileFrame();
        return file && file->GetPage() ? *file : *CMultiCreator::Instance().ChatFrame();
    }
    select_contacts_page& Page() { return *Frame().GetPage(); }
    // Runs a show; while the window is modal the script acts, then the page ends with OK (or Cancel). Message
    // boxes on the way are noted and closed.
    int Run(std::function<int()> show, std::function<void()> script, bool ok = true) {
        qquilloui::SetModalHook([this, script, ok](const std::wstring& layout, ns_quillo_ui::iwindow* window) {
            if (layout.find(L"select_contacts") == std::wstring::npos) {
                boxes.push_back({window->get_root()->find_child(4)->get_text(), L"", nullptr});
                Click(window->get_root()->find_child(2));
                return;
            }
            pageWindow = window;
            if (script) script();
            Click(ok ? Page().ok_button : Page().cancel_button);
        });
        return show();
    }
    std::wstring Counter() { return Page().control_7->get_text(); }

    ns_quillo_ui::iwindow* pageWindow = nullptr;
};

}  // namespace quillo::test
