// The contact pickers' pieces on a real tree: the presence icons in their order, and the store of the records the
// tree's items carry, which frees every record whatever item holds it.
#include "PaxUiTest.h"
#include "PickerPieces.h"

namespace quillo::test {
namespace {

class PickerPieces : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
        window = Show(Make(Window("<control kind=\"tree\" id=\"1\" rect=\"0,0,200,200\"/>", 200, 200)), 0, 0);
        tree = Find(window, 1)->get_tree();
        ASSERT_TRUE(tree);
    }

    HTREEITEM Insert(const wchar_t* text, HTREEITEM parent, INT_PTR data) {
        ns_quillo_ui::tree_insert item{};
        item.text = text;
        HTREEITEM node = tree->insert_item(item, parent, TVI_LAST);
        tree->set_item_data(node, data);
        return node;
    }

    // A record whose contact pointer keeps owner alive, so that the test sees when the record lets it go.
    static std::unique_ptr<PickerItemData> Record(int kind, const std::shared_ptr<int>& owner) {
        auto record = std::make_unique<PickerItemData>();
        record->kind = kind;
        record->contact = std::shared_ptr<TContactInfo>(owner, nullptr);
        return record;
    }

    ns_quillo_ui::iwindow* window = nullptr;
    ns_quillo_ui::itree* tree = nullptr;
};

TEST_F(PickerPieces, PresenceIconsLoadInTheirOrderAndAgainFromEmpty) {
    const int before = tree->add_image(L"xresource\\PresenceIcon\\PresenceIcon_12.png", 16, 16);
    ASSERT_GE(before, 0);
    PresenceIconList icons;
    icons.Load(tree);
    ASSERT_EQ(icons.indexes.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(icons.indexes[i], before + 1 + i);
    icons.Load(tree);
    ASSERT_EQ(icons.indexes.size(), 7u);
    EXPECT_EQ(icons.indexes.front(), before + 8);
    EXPECT_EQ(std::wstring(kPresenceIconFiles[0]), L"xresource\\PresenceIcon\\PresenceIcon_05.png");
    EXPECT_EQ(std::wstring(kPresenceIconFiles[6]), L"xresource\\PresenceIcon\\PresenceIcon_14.png");
}

TEST_F(PickerPieces, DeleteItemDataFreesEveryRecordAndLeavesForeignData) {
    PickerTree store;
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owner;
    // The user's own item first (no data) with a contact under it, then a group with two contacts, one of them
    // carrying data the store does not know.
    HTREEITEM self = Insert(L"我自己", TVI_ROOT, 0);
    HTREEITEM underSelf = Insert(L"孤儿", self, store.Keep(Record(0, owner)));
    HTREEITEM group = Insert(L"组", TVI_ROOT, store.Keep(Record(1, owner)));
    HTREEITEM contact = Insert(L"张三", group, store.Keep(Record(0, owner)));
    HTREEITEM foreign = Insert(L"外来", group, 12345);
    owner.reset();
    EXPECT_EQ(store.size(), 3u);
    ASSERT_NE(store.Find(tree->get_item_data(contact)), nullptr);
    EXPECT_EQ(store.Find(tree->get_item_data(contact))->kind, 0);
    EXPECT_EQ(store.Find(tree->get_item_data(group))->kind, 1);
    EXPECT_EQ(store.Find(12345), nullptr);
    EXPECT_EQ(store.Find(0), nullptr);

    store.DeleteItemData(tree);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(tree->get_count(), 5);
    for (HTREEITEM node : {self, underSelf, group, contact}) EXPECT_EQ(tree->get_item_data(node), 0);
    EXPECT_EQ(tree->get_item_data(foreign), 12345);
    EXPECT_EQ(tree->get_item_text(self), L"我自己");

    // Records of items deleted before the store are freed with it.
    auto later = std::make_shared<int>(0);
    watch = later;
    {
        PickerTree other;
        HTREEITEM node = Insert(L"李四", TVI_ROOT, other.Keep(Record(0, later)));
        later.reset();
        tree->delete_item(node);
    }
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace quillo::test
