// The create-group dialog on the fake core and the real form: the refusal at two owned groups, the category lists,
// the exact request of a filled form, the portrait cut to a 90 x 90 bitmap in memory, and the answers' boxes.
#include "QuilloPAx/biz/Cluster/CreateClusterDlg.h"
#include "QuilloPAx/biz/Cluster/ClusterWindows.h"

#include "QuilloPAx/UI/creategroup_page.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "tests/QuilloPAx/biz/Cluster/ClusterRecords.h"
#include "tests/QuilloPAx/biz/ClusterDialogsFixture.h"

#include <QBuffer>
#include <QImage>

#include <string>
#include <vector>

namespace quillo::test {
namespace {

class CreateClusterDlgTest : public ClusterDialogs {
protected:
    void SetUp() override {
        ClusterDialogs::SetUp();
        RecordBoxes();
        SeedCategories();
        LoadGroups(1);
    }
    void TearDown() override {
        dialog.Close();
        CClusterController::Instance()->Clear();
        ClusterDialogs::TearDown();
    }
    // The user owns that many groups.
    void LoadGroups(int owned) {
        std::vector<FakeZqCore::PGroupRecord> groups{GroupRecord(10, 5001, L"读书", kClusterMember)};
        for (int i = 0; i < owned; ++i) groups.push_back(GroupRecord(11 + i, 5002 + i, L"爬山", kClusterOwner));
        core.pgroups = groups;
        CClusterController::Instance()->Clear();
        CClusterController::Instance()->GroupLoadStatusChanged({0, 1});
    }
    creategroup_page& Page() { return *dialog.GetPage(); }
    void Open() {
        dialog.Show();
        ASSERT_NE(dialog.GetPage(), nullptr);
        Track(Page().get_window());
        ClickOn(Page().control(106));  // agree: the form
    }
    std::vector<std::wstring> Creates() { return Calls(L"ZqCreatePGroup"); }
    CCreateClusterDlg& dialog = CCreateClusterDlg::Instance();
};

TEST_F(CreateClusterDlgTest, TwoOwnedGroupsRefuseTheWindowWhetherOpenOrNot) {
    LoadGroups(2);
    dialog.Show();
    EXPECT_EQ(dialog.GetPage(), nullptr);
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"64 您目前已经是2个群的超级管理员，无法再继续创建群。"});

    boxes.clear();
    LoadGroups(1);
    Open();
    HWND window = dialog.GetWindowHandle();
    ASSERT_NE(window, nullptr);
    LoadGroups(2);
    dialog.Show();
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"64 您目前已经是2个群的超级管理员，无法再继续创建群。 owned"});
    EXPECT_EQ(dialog.GetWindowHandle(), window);
}

TEST_F(CreateClusterDlgTest, TheFormGoesToTheCoreAsFilled) {
    Open();
    PixelProbe(Grab(Page().get_window())).Save("create_cluster_form");
    // The lists open on the first category and on the sub-categories of 金融理财.
    EXPECT_EQ(Page().get_category1_text(), L"娱乐");
    EXPECT_EQ(Page().get_category2_text(), L"股票");
    EXPECT_TRUE(Page().is_check_ticked());
    EXPECT_TRUE(Page().is_option16_ticked());

    // Blanks only: nothing is sent.
    Page().control(7)->set_text(L" \t ");
    ClickOn(Page().control(19));
    EXPECT_TRUE(Creates().empty());

    // Default portrait, verification, searchable, a category text the tree does not know.
    Page().control(7)->set_text(L" 读书会 ");
    Page().control(14)->set_text(L" 每周一书 ");
    ClickOn(Page().control(19));
    EXPECT_EQ(Creates(), std::vector<std::wstring>{L"ZqCreatePGroup(1, \"读书会\", \"1\", \"\", \"每周一书\", null, 0, 0, "
                                                   L"[1 3 1 1], 0, " +
                                                   std::to_wstring(core.createdPortrait.size()) + L")"});
    EXPECT_FALSE(core.createdPortrait.empty());

    // A sub-category of the chosen category, anyone may join, not searchable, no introduction.
    ASSERT_EQ(Page().category1_box()->set_cur_sel(1), 0);
    ASSERT_EQ(Page().category2_box()->set_cur_sel(1), 0);
    Page().control(14)->set_text(L"  ");
    ClickOn(Page().control(17));
    ClickOn(Page().control(11));
    ClickOn(Page().control(19));
    const std::vector<std::wstring> sent = Creates();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(0, sent[0].rfind(L", ")),
              L"ZqCreatePGroup(1, \"读书会\", \"22\", \"\", null, null, 0, 0, [1 1 1 0], 0");
    // The window stays open for the answer.
    EXPECT_NE(dialog.GetWindowHandle(), nullptr);
}

TEST_F(CreateClusterDlgTest, PortraitsAreTheCentredSquareAt90By90) {
    struct Case {
        int width, height;
    };
    for (const Case& c : {Case{300, 100}, Case{100, 300}}) {
        SCOPED_TRACE(c.width);
        const std::vector<uint8_t> bytes = ClusterWindows::PortraitBitmap(ThirdsPicture(c.width, c.height), 90, 90);
        ASSERT_GT(bytes.size(), 2u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "BM");
        QImage portrait;
        ASSERT_TRUE(portrait.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "BMP"));
        EXPECT_EQ(portrait.size(), QSize(90, 90));
        // Only the middle third (green) is kept.
        for (const QPoint& at : {QPoint(2, 2), QPoint(45, 45), QPoint(87, 87), QPoint(2, 87), QPoint(87, 2)})
            EXPECT_TRUE(PixelProbe::Near(portrait.pixel(at), qRgb(0, 255, 0), 40)) << at.x() << "," << at.y();
    }
    EXPECT_TRUE(ClusterWindows::PortraitBitmap(L"/no/such/picture.png", 90, 90).empty());
}

TEST_F(CreateClusterDlgTest, AnswersShowTheirBoxesOverTheWindowAndTheCreatedGroupClosesIt) {
    Open();
    struct Case {
        int32_t result;
        std::wstring box;
    };
    const Case cases[] = {{0, L""},
                          {50062401, L"64 输入有误，请重新输入！ owned"},
                          {50062440, L"64 非KRVN用户等级不足，不能创建群！！ owned"},
                          {50062522, L"64 今天您已经超过创建群次数的上限！ owned"},
                          {12345, L"48 创建群错误！！ owned"}};
    for (const Case& c : cases) {
        boxes.clear();
        CCreateClusterDlg::ZqAsyncCallback(_ZqAsyncArgs{1, 0, c.result});
        EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.box}) << c.result;
    }

    // A refusal at once is reported as its answer would be.
    core.SetResult("ZqCreatePGroup", -5);
    Page().control(7)->set_text(L"读书会");
    boxes.clear();
    ClickOn(Page().control(19));
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"48 创建群错误！！ owned"});

    // The core announces the new group: its number over the window, which then closes.
    boxes.clear();
    core.pgroups->push_back(GroupRecord(20, 7001, L"读书会", kClusterOwner));
    CCluster::Instance().OnGroupModified(_ZqPGroupModifyArgs{20, 5});
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"64 您已经成功创建群：读书会，您的群号码为7001！ owned"});
    EXPECT_EQ(dialog.GetPage(), nullptr);
}

}  // namespace
}  // namespace quillo::test
