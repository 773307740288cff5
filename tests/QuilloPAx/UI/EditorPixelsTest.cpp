// What the editors show, with the real animated image control and the box font: a conversation of three messages
// before and after its emoticons stepped (nothing else changes), an input after typing "你好:)", and an information
// text with a text link. Grabs are compared with reference/ and saved in output/.
#include <qwin32ui.h>

#include <GifviewCtl.h>

#include <memory>
#include <string>
#include <vector>

#include "PaxUiTest.h"
#include "RichEdit/HtmlString.h"
#include "RichEdit/ZqRichEdit.h"
#include "tests/support/InputScript.h"
#include "tests/support/QtUiEnvironment.h"
#include "tests/support/ReflectingParent.h"

namespace quillo::test {
namespace {

class PaxEditorPixels : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        UseBoxFont();
        CoInitialize(nullptr);
        ASSERT_EQ(DllRegisterServer(), S_OK);
        parent = std::make_unique<ReflectingParent>(RECT{40, 40, 400, 300});
    }
    void TearDown() override {
        editors.clear();
        parent.reset();
        CoUninitialize();
        PaxUi::TearDown();
    }
    CZqRichEdit& Make(int kind, RECT rect) {
        editors.push_back(std::make_unique<CZqRichEdit>());
        EXPECT_TRUE(editors.back()->Create(parent->hwnd, rect, kind));
        return *editors.back();
    }
    // The editor as its page shows it: the page grabbed, cut to the editor's rectangle. A page only just shown
    // may not take its first painting yet: it is painted again until two grabs agree.
    QImage Shot(HWND window) {
        RECT r{};
        GetWindowRect(window, &r);
        MapWindowPoints(nullptr, parent->hwnd, reinterpret_cast<POINT*>(&r), 2);
        QImage last;
        for (int attempt = 0; attempt < 50; ++attempt) {
            RedrawWindow(parent->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            InputScript::Pump();
            QImage image;
            EXPECT_TRUE(qwin32::GrabWindow(parent->hwnd, &image));
            image = image.copy(r.left, r.top, r.right - r.left, r.bottom - r.top).convertToFormat(QImage::Format_RGB32);
            if (attempt > 0 && image == last) break;
            last = image;
        }
        return last;
    }

    std::unique_ptr<ReflectingParent> parent;
    std::vector<std::unique_ptr<CZqRichEdit>> editors;
};

TEST_F(PaxEditorPixels, AConversationChangesOnlyItsEmoticonsWhenTheyStep) {
    CZqRichEdit& output = Make(kEditOutput, {10, 10, 350, 250});
    CHARFORMAT2W red{};
    wcscpy(red.szFaceName, L"宋体");
    red.yHeight = 10;
    red.crTextColor = RGB(200, 0, 0);
    red.dwEffects = CFE_BOLD;
    CHARFORMAT2W black = red;
    black.crTextColor = 0;
    black.dwEffects = 0;
    const CHARFORMAT2W none{};
    const std::wstring messages[] = {
        CHtmlString::RunToHtml(L"你好，", red) + CHtmlString::RunToHtml(L"今天开会吗", black),
        CHtmlString::RunToHtml(L"看这里 www.example.com 吧", black),
        CHtmlString::RunToHtml(L"好的:)", black) + CHtmlString::RunToHtml(L"再见:D", red),
    };
    const wchar_t* senders[] = {L"张三", L"李四", L"张三"};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(output.AppendMessage(0, messages[i], senders[i], false, false, none, L"09:0" + std::to_wstring(i + 5)));
    const QImage before = Shot(output);
    ExpectMatchesReference(before, "editor_output_before");

    QtUiEnvironment::Ticks().Advance(300);
    InputScript::Pump();
    output.AnimateObjects();
    const QImage after = Shot(output);
    ExpectMatchesReference(after, "editor_output_after");

    // The pictures' rectangles, from their positions and sizes.
    std::vector<QRect> pictures;
    IRichEditOle* ole = nullptr;
    output.SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    ASSERT_EQ(ole->GetObjectCount(), 2);
    for (LONG i = 0; i < 2; ++i) {
        REOBJECT info{};
        info.cbStruct = sizeof info;
        ole->GetObject(i, &info, REO_GETOBJ_NO_INTERFACES);
        const POINT at = output.PosFromChar(info.cp);
        const int cx = info.sizel.cx * 96 / 2540 + 1, cy = info.sizel.cy * 96 / 2540 + 1;
        pictures.push_back(QRect(at.x - 1, at.y - 2, cx + 2, cy + 30));
    }
    ole->Release();
    int changed = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y)) continue;
            ++changed;
            bool inPicture = false;
            for (const QRect& r : pictures) inPicture = inPicture || r.contains(x, y);
            EXPECT_TRUE(inPicture) << "pixel " << x << "," << y << " changed outside the emoticons";
            if (!inPicture) return;
        }
    }
    EXPECT_GT(changed, 0) << "the emoticons stepped";
}

TEST_F(PaxEditorPixels, AnInputAfterTypingAGreetingAndAnEmoticon) {
    CZqRichEdit& input = Make(kEditInput, {10, 10, 250, 80});
    input.SetFocus();
    InputScript(QtUiEnvironment::Ticks()).Commit(L"你好:)");
    input.HideSelection(TRUE);
    ExpectMatchesReference(Shot(input), "editor_input_greeting");
}

TEST_F(PaxEditorPixels, AnInformationTextWithATextLink) {
    CZqRichEdit& info = Make(kEditInfo, {10, 10, 250, 60});
    info.ReplaceSel(L"签名：", FALSE);
    info.AddTextLink(L"查看资料", L"profile");
    info.ShowTextLinks();
    ExpectMatchesReference(Shot(info), "editor_info_link");
}

}  // namespace
}  // namespace quillo::test
