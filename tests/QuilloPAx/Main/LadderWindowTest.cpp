// Pop-up notices: the document the container receives, the numbered pictures, and actions reaching the slots of
// their window type a loop turn after the container's call.
#include <gdiplus.h>

#include <filesystem>

#include "QuilloPAx/Main/LadderWindowController.h"
#include "ShellTest.h"

namespace quillo::test {
namespace {

using Lines_ = std::vector<std::wstring>;

// The fixture reads notices back from the logged Fire_ line, so the checks see exactly the text
// the container would get.
class LadderWindowTest : public ShellTest {
protected:
    CLadderWindowController& Notices() { return CLadderWindowController::Instance(); }
    static std::shared_ptr<Gdiplus::Image> Picture() { return std::make_shared<Gdiplus::Bitmap>(8, 6); }
    // The ImagePath of the last notice fired.
    std::wstring LastImagePath() {
        // The notice has to be the last line logged, and at least one line must exist, because
        // back() on an empty list is undefined.
        const std::wstring line = Lines().back();
        // An empty path is written as a self-closing element. Without this test the search below
        // would find nothing, and npos + 11 would wrap round to 10.
        if (line.find(L"<ImagePath/>") != std::wstring::npos) return L"";
        // 11 is the length of the opening tag, so start is the first character of the path.
        const size_t start = line.find(L"<ImagePath>") + 11;
        return line.substr(start, line.find(L"</ImagePath>") - start);
    }
};

TEST_F(LadderWindowTest, ANoticeReachesTheContainerAsOneDocument) {
    // The call passes the info before the title, while the document puts Title before Info. The
    // angle brackets in the info must arrive escaped.
    Notices().PopupLadderWindow(1001, L"张三 <想加你为好友>", L"Quillo企业版", nullptr, L"4097");
    EXPECT_EQ(Lines(), Lines_{L"Fire_OnPopupLadderWindow(<LadderWindow>\r\n<LadderWndType>1001</LadderWndType>\r\n"
                              L"<Title>Quillo企业版</Title>\r\n<Info>张三 &lt;想加你为好友&gt;</Info>\r\n"
                              L"<ImagePath/>\r\n<EventVaule>4097</EventVaule>\r\n</LadderWindow>\r\n)"});
}

TEST_F(LadderWindowTest, PicturesAreNumberedOneToNinetyNineThenFromZeroAndAFailedSaveNamesNoFile) {
    const std::wstring folder = Notices().GetImageFolder();
    // The first picture's file cannot be written.
    std::filesystem::create_directories(std::filesystem::path(folder + L"1.bmp"));
    // A directory now holds the name 1.bmp, so the save fails. The number is used up all the same:
    // the next picture is number 2.
    Notices().PopupLadderWindow(1, L"群通知", L"Quillo企业版", Picture(), L"7");
    EXPECT_EQ(LastImagePath(), L"");
    // The name must be free again, since the count comes back to 1 at the end of the loop.
    std::filesystem::remove(std::filesystem::path(folder + L"1.bmp"));
    Notices().PopupLadderWindow(1, L"群通知", L"Quillo企业版", nullptr, L"7");  // no picture: the count stays
    EXPECT_EQ(LastImagePath(), L"");
    for (int n = 2; n <= 101; ++n) {
        Notices().PopupLadderWindow(1, L"群通知", L"Quillo企业版", Picture(), L"7");
        // The number wraps at 100: n = 99 gives 99.bmp, 100 gives 0.bmp and 101 gives 1.bmp.
        const std::wstring expected = folder + std::to_wstring(n % 100) + L".bmp";
        if (n == 2 || n == 99 || n == 100 || n == 101) {
            EXPECT_EQ(LastImagePath(), expected) << n;
            EXPECT_GT(std::filesystem::file_size(std::filesystem::path(expected)), 0u) << n;
        }
    }
}

TEST_F(LadderWindowTest, AnActionReachesTheSlotsOfItsTypeALoopTurnLater) {
    // Declared before the connections, so it is destroyed after them and no connected slot can
    // refer to a dead vector.
    std::vector<std::pair<int, std::wstring>> calls;
    boost::signals2::scoped_connection first =
        Notices().Connect(1, [&](LadderWndType type, std::wstring value) { calls.emplace_back(type, value); });
    // The second slot records the negated type, which tells the two slots apart and shows the
    // order they ran in.
    boost::signals2::scoped_connection second =
        Notices().Connect(1, [&](LadderWndType type, std::wstring value) { calls.emplace_back(-type, value); });
    CQuilloMain::Instance().OnLadderWindowAction(1, L"7");
    CQuilloMain::Instance().OnLadderWindowAction(1002, L"4097");  // no slots: dropped
    // The call only queues the action; the slots run once Settle() has turned the loop.
    EXPECT_TRUE(calls.empty());
    Settle();
    EXPECT_EQ(calls, (std::vector<std::pair<int, std::wstring>>{{1, L"7"}, {-1, L"7"}}));
    // A producer that has gone no longer hears the actions.
    second.disconnect();
    calls.clear();
    CQuilloMain::Instance().OnLadderWindowAction(1, L"8");
    Settle();
    EXPECT_EQ(calls, (std::vector<std::pair<int, std::wstring>>{{1, L"8"}}));
}

}  // namespace
}  // namespace quillo::test
