// The portrait chooser run modally as the user meets it: the listing of the custom folder, clicks on system
// and custom rows, adding pictures through the open-file dialog (the size limit, a duplicate, a copy beside a
// picture of the same name), deleting with the fall-back to the last system portrait, OK and cancel.
#include <QDir>
#include <QImage>

#include <atlimage.h>

#include <filesystem>
#include <fstream>

#include "GroupPagesFixture.h"
#include "MsgBox.h"
#include "groupface_page.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using ns_quillo_ui::icontrol;

// Runs the portrait chooser in its real modal loop over a temporary custom folder. Prepare gives
// the page two system portraits and the folder, Run installs a hook that performs the test's step
// inside the loop, and Answer decides beforehand what the next open-file dialog returns. Boxes and
// dialog requests are recorded in the fixture and checked after the loop ended. A step must finish
// by clicking OK (8) or cancel (9), since run returns only when the chooser closes.
class GroupFacePage : public GroupPages {
  protected:
    void SetUp() override {
        GroupPages::SetUp();
        custom = dir / "MyClusterPortraits";
        pictures = dir / "pictures";
        fs::create_directories(custom);
        fs::create_directories(pictures);
    }
    void TearDown() override {
        // The handler set by Answer captures this fixture and stays installed until replaced, so
        // it is removed before the fixture goes.
        qwin32::SetStandardDialogHandler(nullptr);
        Util::CZqMsgBoxController::Instance().CloseAllMsgBox();
        GroupPages::TearDown();
    }
    // A picture of one colour, padded with zero bytes to the size asked (0: as written).
    static fs::path Picture(const fs::path& path, QRgb colour, uintmax_t size = 0, int side = 40) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
        if (size) {
            const uintmax_t now = fs::file_size(path);
            // The size asked must not be below the encoded size, or the unsigned difference wraps.
            // A single colour compresses to very little, and PNG readers stop at the end chunk, so
            // the zeros do not spoil the picture.
            std::ofstream(path, std::ios::binary | std::ios::app) << std::string(size - now, '\0');
        }
        return path;
    }
    void Prepare(groupface_page& page) {
        const fs::path portraits = installDir / "face" / "GroupPortraits";
        // The order counts: the portrait added last is the one a deletion falls back to when no
        // custom portrait is left.
        page.add_system_portrait((portraits / "default.jpg").wstring(), L"默认群形象");
        page.add_system_portrait((portraits / "1.jpg").wstring(), L"群形象1");
        page.set_custom_folder(custom.wstring());
        page.set_current((portraits / "default.jpg").wstring(), nullptr);
    }
    // Runs the chooser; the step runs once its modal loop started, and boxes it raises are answered and
    // recorded.
    void Run(groupface_page& page, std::function<void(ns_quillo_ui::iwindow*)> step) {
        // The hook is called for each modal window, the chooser and any box it raises alike, so
        // the layout name has to tell them apart. Without that the step would run a second time
        // inside a box.
        qquilloui::SetModalHook([this, step](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
            if (layout.find(L"msgbox") != std::wstring::npos) {
                // The text is read before the command below answers the box, while its controls
                // surely exist.
                boxes.push_back(w->get_root()->find_child(4)->get_text());
                w->get_root()->find_child(2)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 2, 0);
                return;
            }
            step(w);
        });
        // The result is 0 for OK and for cancel alike; the selected path tells them apart.
        EXPECT_EQ(page.run(nullptr, installDir.wstring(), InstallLayout("groupface.xml")), 0);
        // The hook holds a step that refers to the test's locals, so it must not outlive this
        // call.
        qquilloui::SetModalHook(nullptr);
    }
    // The open-file dialog answers with the file, or is cancelled for an empty path.
    void Answer(const fs::path& file) {
        qwin32::SetStandardDialogHandler([this, file](const qwin32::StandardDialogRequest& request) {
            requests.push_back(request);
            qwin32::StandardDialogAnswer answer;
            answer.accepted = !file.empty();
            if (answer.accepted) answer.paths.push_back(file.wstring());
            return answer;
        });
    }
    std::vector<std::wstring> Rows(groupface_page& page) {
        std::vector<std::wstring> rows;
        auto* tree = page.control(4)->get_tree();
        // Headings and portraits are siblings at the top level, so walking the siblings gives the
        // list as seen, from top to bottom.
        for (HTREEITEM node = tree->get_root_item(); node; node = tree->get_next_sibling(node))
            rows.push_back(tree->get_item_text(node));
        return rows;
    }
    HTREEITEM RowNamed(groupface_page& page, const std::wstring& text) {
        auto* tree = page.control(4)->get_tree();
        for (HTREEITEM node = tree->get_root_item(); node; node = tree->get_next_sibling(node))
            if (tree->get_item_text(node) == text) return node;
        return nullptr;
    }
    void ClickRow(groupface_page& page, const std::wstring& text) {
        auto* tree = page.control(4)->get_tree();
        HTREEITEM node = RowNamed(page, text);
        // A failed ASSERT leaves only this helper; the step that called it goes on.
        ASSERT_TRUE(node) << RecordingCallback::Utf8(text);
        RECT row{};
        ASSERT_TRUE(tree->get_item_rect(node, &row));
        POINT client{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
        // The row's rectangle is in client coordinates, while the scripted click takes screen
        // coordinates.
        ClientToScreen(page.get_window()->get_hwnd(), &client);
        input.Click(client.x, client.y);
        InputScript::Pump();
    }

    fs::path custom, pictures;
    std::vector<std::wstring> boxes;
    std::vector<qwin32::StandardDialogRequest> requests;
};

TEST_F(GroupFacePage, ListsTheFolderPicturesByTheirExactExtensions) {
    // All five hold PNG data, whatever their names say, so only the extension can decide: .JPG and
    // .jpg are listed, .Jpg and .txt are not. The folder named f.png below must be left out as
    // well.
    for (const char* name : {"a.JPG", "b.jpg", "c.Jpg", "d.png", "e.txt"})
        Picture(custom / name, qRgb(200, 40, 40));
    fs::create_directories(custom / "f.png");
    groupface_page page;
    Prepare(page);
    page.set_title(L"设置群形象");
    Run(page, [&](ns_quillo_ui::iwindow* w) {
        EXPECT_EQ(Rows(page), (std::vector<std::wstring>{L"系统默认群形象", L"默认群形象", L"群形象1",
                                                         L"自定义群形象", L"a.JPG", L"b.jpg", L"d.png"}));
        // OK and delete start disabled although a current portrait was set: it takes a click on a
        // row to enable them.
        EXPECT_FALSE(page.control(8)->is_enabled());
        EXPECT_FALSE(page.control(6)->is_enabled());
        ExpectMatchesReference(Grab(w), "groupface_listing");
        ClickRow(page, L"b.jpg");
        EXPECT_TRUE(page.control(6)->is_enabled());
        EXPECT_TRUE(page.control(8)->is_enabled());
        ExpectMatchesReference(Grab(w), "groupface_custom_selected");
        ClickRow(page, L"群形象1");
        EXPECT_FALSE(page.control(6)->is_enabled());
        // A heading is no portrait: clicking it keeps delete off and leaves the earlier choice,
        // 1.jpg, as the result.
        ClickRow(page, L"自定义群形象");
        EXPECT_FALSE(page.control(6)->is_enabled());
        Click(page.control(8));
    });
    EXPECT_EQ(page.get_selected_path(), (installDir / "face" / "GroupPortraits" / "1.jpg").wstring());
    ASSERT_EQ(page.get_custom_portraits().size(), 3u);
    EXPECT_EQ(page.get_custom_portraits()[0].second, L"a.JPG");
}

TEST_F(GroupFacePage, AddsOneReducedCopyOfPicturesUpTo200KiB) {
    Picture(custom / "a.jpg", qRgb(10, 120, 10));
    const auto before = fs::file_size(custom / "a.jpg");
    // 204800 bytes are exactly 200 * 1024 and still allowed; one byte more is refused. The side of
    // 300 makes the later reduction to 150 visible.
    const fs::path exact = Picture(pictures / "a.jpg", qRgb(20, 20, 220), 204800, 300);
    const fs::path over = Picture(pictures / "over.png", qRgb(20, 20, 220), 204801);
    groupface_page page;
    Prepare(page);
    Run(page, [&](ns_quillo_ui::iwindow*) {
        // Each answer is set before the click that opens the dialog. The four tries are too big,
        // already listed, cancelled and accepted; only the first two raise a box, which fixes the
        // order of the texts below.
        Answer(over);
        Click(page.control(5));
        InputScript::Pump();
        Answer(custom / "a.jpg");  // already listed
        Click(page.control(5));
        InputScript::Pump();
        Answer(fs::path());
        Click(page.control(5));
        InputScript::Pump();
        // This file shares its name with one in the list but not its path, so it is no duplicate
        // and gets a free name instead.
        Answer(exact);
        Click(page.control(5));
        InputScript::Pump();
        Click(page.control(8));
    });
    EXPECT_EQ(boxes, (std::vector<std::wstring>{L"失败，文件过大！（文件最大支持200K）",
                                                L"已经存在和当前路径相同的文件！"}));
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].title, L"打开文件");
    EXPECT_EQ(requests[0].flags, 0x80806u);
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].second, L"*.jpg;*.bmp;*.gif;*.png");
    EXPECT_EQ(requests[0].initialFolder, QDir::homePath().toStdWString());
    // The new picture is copied beside a.jpg under a free name and reduced; a.jpg and the original stay.
    const fs::path copy = custom / "a(1).jpg";
    EXPECT_EQ(page.get_selected_path(), copy.wstring());
    EXPECT_EQ(fs::file_size(custom / "a.jpg"), before);
    EXPECT_EQ(fs::file_size(exact), 204800u);
    ATL::CImage reduced;
    ASSERT_EQ(reduced.Load(copy.wstring().c_str()), S_OK);
    EXPECT_EQ(reduced.GetWidth(), 150);
    EXPECT_EQ(reduced.GetHeight(), 150);
    std::vector<std::wstring> listed;
    for (const auto& [path, name] : page.get_custom_portraits()) listed.push_back(name);
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"a.jpg", L"a(1).jpg"}));
    // Counting the folder's entries shows that no unreduced or temporary copy stays behind.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(custom)) ++files;
    EXPECT_EQ(files, 2u);
}

TEST_F(GroupFacePage, DeletingFallsBackAndRemovesOnlyFilesOfTheFolder) {
    Picture(custom / "a.png", qRgb(200, 40, 40));
    Picture(custom / "b.png", qRgb(40, 40, 200));
    groupface_page page;
    Prepare(page);
    // A portrait the caller knows from elsewhere is not listed: only the folder's files are.
    page.set_custom_portraits({{(pictures / "mine.png").wstring(), L"mine.png"}});
    Run(page, [&](ns_quillo_ui::iwindow* w) {
        ClickRow(page, L"b.png");
        Click(page.control(6));
        InputScript::Pump();
        // The row before a deleted custom portrait is selected.
        EXPECT_EQ(page.control(4)->get_tree()->get_selected(), RowNamed(page, L"a.png"));
        EXPECT_EQ(page.get_selected_path(), (custom / "a.png").wstring());
        // The row before a.png is now the heading, which cannot be chosen, hence the fall-back.
        Click(page.control(6));
        InputScript::Pump();
        // None left: back to the last system portrait, the delete button off.
        EXPECT_EQ(page.control(4)->get_tree()->get_selected(), RowNamed(page, L"群形象1"));
        EXPECT_FALSE(page.control(6)->is_enabled());
        ExpectMatchesReference(Grab(w), "groupface_after_delete");
        Click(page.control(9));
    });
    // Both files are gone although the chooser was cancelled: deleting acts at once and does not
    // wait for OK.
    EXPECT_FALSE(fs::exists(custom / "a.png"));
    EXPECT_FALSE(fs::exists(custom / "b.png"));
    EXPECT_TRUE(page.get_custom_portraits().empty());
    EXPECT_EQ(page.get_selected_path(), L"");  // cancel keeps the caller's portrait
}

}  // namespace
}  // namespace quillo::test
