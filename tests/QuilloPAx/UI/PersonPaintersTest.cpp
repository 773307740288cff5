// The main panel's painters with the box font, drawn row by row into one canvas that is compared exactly with
// reference/: contact rows (status cut at 12 characters, a narrow row keeping 153 pixels of name and a "…" mood),
// contact group rows with and without a count, group rows with portrait, two of three description lines and the
// right-hand icon, member rows with a bold self, hot and selected bars, and the two drawer headers.
#include "PaxUiTest.h"
#include "QuilloPAx/UI/PersonPainters.h"
#include "QuilloPAx/UI/SharedControls.h"
#include "QuilloPAx/biz/BuddyManage/TreeItem.h"

namespace quillo::test {
namespace {

class PanelPainters : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        UseBoxFont();
        factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
        LoadSharedImages(installDir.wstring());
        window = Show(Make(Window("<control kind=\"tree\" id=\"1\" rect=\"0,0,300,200\"/>"
                                  "<control kind=\"drawer\" id=\"2\" rect=\"0,200,300,100\">"
                                  "<section title=\"a\"/><section title=\"b\"/></control>",
                                  300, 300)));
        tree = Find(window, 1)->get_tree();
        icon = tree->add_image(L"xresource\\clustertreeowner.png", 16, 16);
        tree->set_expand_images(tree->add_image(L"xresource\\groupclose.png", 16, 16),
                                tree->add_image(L"xresource\\groupopen.png", 16, 16));
    }
    void TearDown() override {
        FreeSharedImages();
        PaxUi::TearDown();
    }
    HTREEITEM Row(TreeItem item) {
        records.push_back(std::make_unique<TreeItem>(std::move(item)));
        ns_quillo_ui::tree_insert insert;
        insert.text = L"";
        insert.image = icon;
        insert.item_data = reinterpret_cast<INT_PTR>(records.back().get());
        return tree->insert_item(insert, TVI_ROOT, TVI_LAST);
    }
    static TreeItem Contact(const std::wstring& name, const std::wstring& status, const std::wstring& mood) {
        TreeItem item;
        item.data.contact = {name, status, mood, L""};
        return item;
    }
    static TreeItem Group(const std::wstring& name, const std::wstring& count, const std::wstring& description = L"",
                          int rightIcon = -1) {
        TreeItem item;
        item.kind = TreeItem::kGroup;
        item.data.kind = TreeItemData::kGroup;
        item.data.groupName = name;
        item.data.groupCount = count;
        item.data.secondText = description;
        item.data.statusIcon = rightIcon;
        return item;
    }

    ns_quillo_ui::iwindow* window = nullptr;
    ns_quillo_ui::itree* tree = nullptr;
    int icon = -1;
    std::vector<std::unique_ptr<TreeItem>> records;
};

TEST_F(PanelPainters, RowsAndHeadersDrawTheirTextsCutToTheirWidth) {
    HDC dc = Canvas(320, 420, Font(12));
    int top = 0;
    // One band per case: the painter, the row's width and its record.
    auto text = [&](int width, TreeItem item) {
        const RECT r{0, top, width, top + 20};
        EXPECT_TRUE(DrawTreeRowText(dc, r, Row(std::move(item)), tree));
        top += 22;
    };
    text(300, Contact(L"张三", L" [012345678]", L"加油"));    // a status of 12 characters, whole
    text(300, Contact(L"张三", L" [0123456789]", L"加油"));   // 13: its first 11 and "…]"
    text(160, Contact(L"一二三四五六七八九十一二三四五", L" [在线]", L"今天心情很好"));  // narrow: 153 of name, "…"
    text(190, Contact(L"李四", L" [忙碌]", L"心情短语很长很长很长"));  // the mood cut to fit
    text(300, Group(L"同事", L" (3/5)"));
    text(300, Group(L"朋友", L""));  // an empty count draws nothing
    text(60, Group(L"很长的分组名字", L" (1/2)"));

    // Whole rows of the group tree: a group (normal, hot), a member (selected, bold self with its icon).
    auto row = [&](int height, unsigned state, TreeItem item) {
        const RECT r{0, top, 300, top + height};
        EXPECT_TRUE(DrawGroupTreeRow(dc, r, 20, state, Row(std::move(item)), tree));
        top += height + 2;
    };
    row(48, 0, Group(L"技术交流群", L"", L"第一行\r\n\r\n第二行\r\n第三行", icon));
    row(48, ns_quillo_ui::kPaintHot, Group(L"读书会", L"", L"只有一行"));
    TreeItem self = Contact(L"我自己", L"", L"");
    self.data.self = true;
    self.data.roleIconFlag = true;
    self.data.roleIcon = icon;
    row(22, ns_quillo_ui::kPaintSelected, self);
    row(22, 0, Contact(L"成员", L"", L""));
    EXPECT_TRUE(DrawTreeSelection(dc, RECT{0, top, 300, top + 20}));
    top += 22;

    // The headers: the contacts section open (bold), the groups one closed.
    GetPanelCounters() = PanelCounters{3, 5, 2};
    ns_quillo_ui::idrawer* drawer = Find(window, 2)->get_drawer();
    ASSERT_TRUE(drawer->open_section(0));
    EXPECT_TRUE(DrawContactsHeader(dc, 0, top, 300, top + 24, L"联系人", drawer->get_section(0)));
    EXPECT_TRUE(DrawGroupsHeader(dc, 0, top + 26, 300, top + 50, L"Quillo群", drawer->get_section(1)));
    GetPanelCounters() = PanelCounters{};
    ExpectMatchesReference(Picture(dc), "panel_rows");

    // A row without a record draws nothing.
    ns_quillo_ui::tree_insert bare;
    bare.text = L"x";
    const HTREEITEM empty = tree->insert_item(bare, TVI_ROOT, TVI_LAST);
    EXPECT_FALSE(DrawTreeRowText(dc, RECT{0, 0, 100, 20}, empty, tree));
    EXPECT_FALSE(DrawGroupTreeRow(dc, RECT{0, 0, 100, 20}, 0, 0, empty, tree));
}

}  // namespace
}  // namespace quillo::test
