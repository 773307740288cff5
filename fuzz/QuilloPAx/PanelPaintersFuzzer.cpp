// Paints arbitrary rows through the main panel's painters, offscreen: names, statuses, moods, counts and group
// descriptions of any length and content (emoticon shortcuts, line breaks, CJK, any BMP character), row widths
// from none to wide, hot and selected states. No crash, no read outside a text, nothing left selected in the DC.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <quilloui.h>
#include <qwin32ui.h>

#include "QuilloPAx/UI/PersonPainters.h"
#include "QuilloPAx/UI/SharedControls.h"
#include "QuilloPAx/biz/BuddyManage/TreeItem.h"
#include "fuzz/QuilloPAx/FuzzInput.h"
#include "tests/support/OffscreenClientUi.h"

namespace {

class Input : public quillo::fuzz::FuzzInput {
public:
    using FuzzInput::FuzzInput;
    // Takes up to 23 steps. About 3 in 16 (first byte below 48) add a fixed piece such as an
    // emoticon shortcut or line break, which random characters would rarely form; the rest add one
    // BMP character.
    std::wstring Text() {
        static const wchar_t* const kPieces[] = {L"/:)", L"/:D", L"\r\n", L"\r", L"\n", L" [", L"]", L"…", L"-"};
        std::wstring text;
        for (size_t n = Byte() % 24; n > 0; --n) {
            if (Byte() < 48)
                text += kPieces[Byte() % (sizeof kPieces / sizeof *kPieces)];
            else
                text.push_back(MixedChar());
        }
        return text;
    }
};

// Drawing objects made once and kept for the whole process; old holds the bitmap the DC had at
// first.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    HFONT font = nullptr;
};

// The UI is started before the images are loaded and the DC is made. The bitmap is made from the
// screen DC because a new memory DC holds a monochrome one, and a bitmap compatible with that
// would be monochrome too. The font stays selected as the baseline that each run compares against.
Canvas& Shared() {
    static Canvas canvas = [] {
        quillo::test::StartOffscreenClientUi("fuzz_quillo_panel_painters", QUILLOPAX_INSTALL_DIR);
        LoadSharedImages(QUILLOPAX_INSTALL_DIR);
        Canvas c;
        HDC screen = GetDC(nullptr);
        c.dc = CreateCompatibleDC(screen);
        c.bitmap = CreateCompatibleBitmap(screen, 400, 80);
        ReleaseDC(nullptr, screen);
        c.old = SelectObject(c.dc, c.bitmap);
        c.font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
        SelectObject(c.dc, c.font);
        return c;
    }();
    return canvas;
}

// Builds the tree from the installed page layout once and reuses it. The UI must already be
// running, so call Shared() first.
ns_quillo_ui::itree* Tree() {
    static ns_quillo_ui::itree* tree = [] {
        const std::wstring layout = std::wstring(QUILLOPAX_INSTALL_DIR) + L"/theme/config/personal_page.xml";
        ns_quillo_ui::iwindow* window = get_factory(nullptr)->get_builder()->create_window(layout.c_str(), nullptr, nullptr);
        if (!window) std::abort();
        return window->get_root()->find_child(7)->get_tree();
    }();
    return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Canvas& canvas = Shared();
    ns_quillo_ui::itree* tree = Tree();
    Input in(data, size);
    TreeItem item;
    // One bit sets the kind of both the item and its data so that the two agree; the texts of both
    // kinds are filled in either way.
    const bool group = in.Byte() & 1;
    item.kind = group ? TreeItem::kGroup : TreeItem::kContact;
    item.data.kind = group ? TreeItemData::kGroup : TreeItemData::kContact;
    item.data.contact = {in.Text(), in.Text(), in.Text(), L""};
    item.data.groupName = in.Text();
    item.data.groupCount = in.Text();
    item.data.secondText = in.Text();
    // Ranges from -2 to 253, which covers negative indexes as well as large ones.
    item.data.statusIcon = static_cast<int>(in.Byte()) - 2;
    item.data.roleIcon = static_cast<int>(in.Byte()) - 2;
    item.data.roleIconFlag = in.Byte() & 1;
    item.data.self = in.Byte() & 1;
    ns_quillo_ui::tree_insert insert;
    insert.text = L"";
    // The node stores only the address of this local item, while the tree outlives the run, so the
    // node has to be deleted before returning.
    insert.item_data = reinterpret_cast<INT_PTR>(&item);
    const HTREEITEM node = tree->insert_item(insert, TVI_ROOT, TVI_LAST);
    // Widths run from 0 to 510, past the 400-pixel bitmap, where GDI clips; heights of 20 to 59
    // stay within its 80.
    const int width = in.Byte() * 2;
    const RECT row{0, 0, width, 20 + in.Byte() % 40};
    const unsigned states[] = {0, ns_quillo_ui::kPaintHot, ns_quillo_ui::kPaintSelected};
    // The counters are shared state, so each run sets them anew; the casts can make them negative.
    GetPanelCounters() = PanelCounters{static_cast<int>(in.Word()), static_cast<int>(in.Word()),
                                       static_cast<int>(in.Word())};
    // Both painters must put back the font they found; the handle is compared after they have run.
    const HGDIOBJ font = GetCurrentObject(canvas.dc, OBJ_FONT);
    DrawTreeRowText(canvas.dc, row, node, tree);
    DrawGroupTreeRow(canvas.dc, row, in.Byte() % 64, states[in.Byte() % 3], node, tree);
    if (GetCurrentObject(canvas.dc, OBJ_FONT) != font) std::abort();
    tree->delete_item(node);
    return 0;
}
