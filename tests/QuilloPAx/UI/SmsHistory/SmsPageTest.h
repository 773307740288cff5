// The fixture of the SMS, history and picker page tests: the client UI fixture with the install folder's theme,
// the shared images, the box font for exact grabs, and helpers to reach a page's windows, controls and native
// children.
#pragma once

#include <string>

#include "QuilloPAx/UI/SharedControls.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"

namespace quillo::test {

class SmsPages : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        UseBoxFont();
        factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
        LoadSharedImages(installDir.wstring());
    }
    void TearDown() override {
        Settle();
        FreeSharedImages();
        PaxUi::TearDown();
    }
    // A turn of the loop: posted messages and ended windows go.
    static void Settle() {
        InputScript::Pump();
        QtUiEnvironment::Ticks().Advance(1);
        InputScript::Pump();
    }
    // The theme folder as the owners build it: the install folder followed by "\theme\".
    std::wstring ThemePath() const { return installDir.wstring() + L"\\theme\\"; }
    std::wstring LayoutPath(const std::wstring& relative) const { return ThemePath() + relative; }

    static QImage GrabHwnd(HWND window) {
        InputScript::Pump();
        QImage image;
        EXPECT_TRUE(qwin32::GrabWindow(window, &image));
        return image.convertToFormat(QImage::Format_RGB32);
    }
    // A native child's rectangle in its parent's client coordinates.
    static RECT ChildRect(HWND child) {
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    static RECT Rect(ns_quillo_ui::icontrol* c) {
        RECT r{};
        c->get_rect(r);
        return r;
    }
    static bool Disabled(ns_quillo_ui::icontrol* c) { return (c->get_state() & ns_quillo_ui::kStateDisabled) != 0; }
    // Adds a group with contacts to a picker tree; answers the group's node.
    static HTREEITEM AddGroup(ns_quillo_ui::icontrol* tree, const wchar_t* name,
                              std::initializer_list<const wchar_t*> contacts) {
        ns_quillo_ui::tree_insert group;
        group.style = ns_quillo_ui::kTreeGroupRow;
        group.text = name;
        HTREEITEM node = tree->get_tree()->insert_item(group, TVI_ROOT, TVI_LAST);
        for (const wchar_t* contact : contacts) {
            ns_quillo_ui::tree_insert item;
            item.text = contact;
            tree->get_tree()->insert_item(item, node, TVI_LAST);
        }
        tree->get_tree()->expand(node, true);
        return node;
    }
};

}  // namespace quillo::test

// Rectangles compared and printed in test expectations.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
