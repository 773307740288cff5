// The notice bar: the texts and links of its notices, its height of one or two lines with the scroll buttons only
// for longer texts, the size it posts its page once per change (a page that moves the bar in answer settles), the
// add-friend link handing its number to the contacts module, and what it shows (grabs with the box font).
#include <qwin32ui.h>

#include <memory>
#include <string>
#include <vector>

#include "Images.h"
#include "InfoBox.h"
#include "PaxUiTest.h"
#include "tests/support/InputScript.h"
#include "tests/support/fakezq/RecordingUiModules.h"

namespace quillo::test {
namespace {

// A page for the bar: reflects its children's colour requests and notifications and records the sizes it posts.
class NoticePage {
public:
    // The static initialiser registers the window class on first use only, because a second
    // registration under the same name would fail. Passing this as the creation parameter lets
    // Proc find its object before CreateWindowExW has returned, while hwnd is still null.
    NoticePage() {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &Proc;
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            wc.lpszClassName = L"QuilloNoticePage";
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        hwnd = CreateWindowExW(0, L"QuilloNoticePage", L"", WS_POPUP | WS_VISIBLE, 40, 40, 420, 120, nullptr,
                               nullptr, nullptr, this);
    }
    ~NoticePage() { DestroyWindow(hwnd); }

    HWND hwnd = nullptr;
    std::vector<std::pair<int, int>> posted;  // width, height of each 11033
    // Called from Proc after the size is recorded, so a test can answer a size by moving the bar.
    // Left empty, the size is just recorded.
    std::function<void()> onSize;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            // From here on the window carries its object. Windows may send a message before
            // WM_NCCREATE, when self is still null; that is harmless as long as only the size case
            // uses self. The message then goes on to DefWindowProcW, without which creation would
            // fail.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        }
        auto* self = reinterpret_cast<NoticePage*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        switch (message) {
            case WM_CTLCOLORSTATIC:
                // Sends the request back to the control that made it, in its reflected form, and
                // returns the brush the control answers with.
                return SendMessageW(reinterpret_cast<HWND>(lParam), OCM_CTLCOLORSTATIC, wParam, lParam);
            case InfoBox::kSizeChanged:
                self->posted.emplace_back(LOWORD(lParam), HIWORD(lParam));
                if (self->onSize) self->onSize();
                return 0;
            default:
                return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }
};

// The bar is a child of the page, so the page is made first and goes last.
class PaxInfoBox : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        UseBoxFont();
        CreateImages();
        page = std::make_unique<NoticePage>();
        bar = std::make_unique<InfoBox>();
        RECT area{0, 0, 400, 20};
        ASSERT_TRUE(bar->Create(page->hwnd, area));
        ASSERT_TRUE(bar->Create());
        bar->SetPosition(0, 0, 400);
        // Creating and placing the bar may already have posted sizes. Pumping delivers them and
        // the clear drops them, so a test sees only the sizes it causes itself.
        InputScript::Pump();
        page->posted.clear();
    }
    void TearDown() override {
        // The bar goes before its parent window, which would otherwise destroy the child under it,
        // and before the images are released.
        bar.reset();
        page.reset();
        DestroyImages();
        PaxUi::TearDown();
    }
    // The text with each line break as "\n".
    std::wstring Text() {
        const int length = bar->Editor().GetWindowTextLength();
        // One character more than the text, for the terminator the control writes; the resize
        // below cuts it off again.
        std::wstring raw(length + 1, L'\0');
        bar->Editor().GetWindowText(raw.data(), length + 1);
        raw.resize(length);
        std::wstring text;
        for (size_t i = 0; i < raw.size(); ++i) {
            // Drops the first half of a CR LF pair and turns a lone CR into a line feed, so
            // "a\r\nb\rc" becomes "a\nb\nc" whichever break the control returns.
            if (raw[i] == L'\r' && i + 1 < raw.size() && raw[i + 1] == L'\n') continue;
            text += raw[i] == L'\r' ? L'\n' : raw[i];
        }
        return text;
    }
    // Where a link of that text was shown ({-1, -1}: nowhere) and the value it hands on.
    std::pair<CHARRANGE, std::wstring> Link(const std::wstring& link) {
        const LONG length = static_cast<LONG>(link.size());
        // Tries each start from 0 to 399 and takes the first range with a value. A link that
        // begins later, or whose value is empty, counts as not shown.
        for (LONG start = 0; start < 400; ++start) {
            std::wstring value = bar->Editor().FindTextLinkValue(link, start, start + length);
            if (!value.empty()) return {CHARRANGE{start, start + length}, value};
        }
        return {CHARRANGE{-1, -1}, L""};
    }
    // Reads the window's own style bit. IsWindowVisible would also depend on the parents being
    // visible.
    bool Visible(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }
    // Redraws and grabs until two pictures in a row are equal, so that a half-finished paint is
    // not compared. After 50 unequal attempts the last picture is returned. The cut to the bar's
    // current height keeps the rest of the page out.
    QImage Shot() {
        QImage last;
        for (int attempt = 0; attempt < 50; ++attempt) {
            RedrawWindow(page->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            InputScript::Pump();
            QImage image;
            EXPECT_TRUE(qwin32::GrabWindow(page->hwnd, &image));
            image = image.copy(0, 0, 400, bar->GetHeight()).convertToFormat(QImage::Format_RGB32);
            if (attempt > 0 && image == last) break;
            last = image;
        }
        return last;
    }

    std::unique_ptr<NoticePage> page;
    std::unique_ptr<InfoBox> bar;
};

ParticipantNotice Stranger(const std::wstring& name, const std::wstring& number, bool ban = false) {
    return ParticipantNotice{true, ban, name, number, L""};
}
ParticipantNotice Hint(const std::wstring& hint) { return ParticipantNotice{false, false, L"", L"", hint}; }

// Ends in a line break, so the sentence about the stranger starts on a line of its own.
const std::wstring kWarning = L"交谈中请勿轻信汇款、中奖信息，勿轻易拨打陌生电话。\n";

TEST_F(PaxInfoBox, ShowsEachKindOfNoticeWithItsLinks) {
    struct Case {
        const char* name;
        std::vector<ParticipantNotice> notices;
        std::wstring text;
        std::vector<std::pair<std::wstring, std::wstring>> links;  // text, value
    };
    const std::vector<Case> cases = {
        {"refused stranger", {Stranger(L"张三", L"139", true)}, L"您拒绝了与任何陌生人进行会话。", {}},
        {"stranger",
         {Stranger(L"张三", L"139")},
         kWarning + L"张三 不在您的好友列表中。点击此处添加为好友 ",
         {{L"点击此处添加为好友", L"139"}}},
        {"plain", {Hint(L"对方正在使用手机")}, L"对方正在使用手机", {}},
        {"one stranger among two, refusal ignored",
         {Stranger(L"李四", L"150", true), Hint(L"文本")},
         kWarning + L"李四 不在您的好友列表中。点击此处添加为好友 ",
         {{L"点击此处添加为好友", L"150"}}},
        {"no stranger: the last text", {Hint(L""), Hint(L"第二"), Hint(L"")}, L"第二", {}},
        {"several strangers",
         {Stranger(L"甲", L"1"), Hint(L"x"), Stranger(L"乙", L"2")},
         L"多个会话参与者不在您的联系人列表中，点击添加为好友:甲 乙 ",
         {{L"甲", L"1"}, {L"乙", L"2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One bar serves all cases in turn, so each case also proves that the notices before it
        // were replaced.
        bar->SetNotices(c.notices);
        EXPECT_EQ(Text(), c.text);
        for (const auto& [link, value] : c.links) EXPECT_EQ(Link(link).second, value);
        if (c.links.empty()) {
            EXPECT_EQ(Link(L"点击此处添加为好友").first.cpMin, -1);
        }
    }
}

TEST_F(PaxInfoBox, IsOneOrTwoLinesHighWithButtonsOnlyForLongerTexts) {
    bar->SetNotices({Hint(L"一行")});
    // The height of a line depends on the font, so it is measured from a single-line notice and
    // the later heights are worked out from it.
    const int line = bar->Editor().GetContentHeight(0);
    ASSERT_GT(line, 0);
    EXPECT_EQ(bar->GetHeight(), line + 2);
    EXPECT_FALSE(Visible(bar->UpButton()));
    EXPECT_FALSE(Visible(bar->DownButton()));

    bar->SetNotices({Hint(L"1\n2\n3\n4\n5")});
    // Five lines are held to the height of two: with a line of 14 pixels, 2 * 14 + 2 = 30.
    EXPECT_EQ(bar->GetHeight(), 2 * line + 2);
    EXPECT_TRUE(Visible(bar->UpButton()));
    EXPECT_TRUE(Visible(bar->DownButton()));
    RECT client{}, down{};
    bar->GetClientRect(&client);
    GetWindowRect(bar->DownButton(), &down);
    // Turns the screen rectangle into the bar's client coordinates, treating the RECT as its two
    // corner points.
    MapWindowPoints(nullptr, bar->m_hWnd, reinterpret_cast<POINT*>(&down), 2);
    EXPECT_EQ(down.right, client.right - 2);
    EXPECT_EQ(down.bottom, client.bottom - 2);
    EXPECT_EQ(down.right - down.left, 9);
    // The size arrives as a posted message, so the queue must run before the record is read.
    InputScript::Pump();
    ASSERT_FALSE(page->posted.empty());
    EXPECT_EQ(page->posted.back(), std::make_pair(400, 2 * line + 2));

    // No notice: emptied, same height, nothing posted.
    page->posted.clear();
    bar->SetNotices({});
    InputScript::Pump();
    EXPECT_EQ(Text(), L"");
    EXPECT_EQ(bar->GetHeight(), 2 * line + 2);
    EXPECT_TRUE(page->posted.empty());
}

TEST_F(PaxInfoBox, APageThatMovesTheBarOnItsSizeSettlesAfterOneRound) {
    int answers = 0;
    // The answer changes the bar's width, which can make it post again; a bar that posted on every
    // move would keep this going without end.
    page->onSize = [&] {
        ++answers;
        bar->SetPosition(0, 4, 380);
        bar->MoveWindow(0, 4, 380, bar->GetHeight());
    };
    bar->SetNotices({Hint(L"1\n2\n3")});
    for (int round = 0; round < 20; ++round) InputScript::Pump();
    // One answer to the notice and at most one more to the move it caused.
    EXPECT_LE(answers, 2);
    // Further rounds must add nothing, which tells a settled bar from one that is merely slow.
    const size_t settled = page->posted.size();
    for (int round = 0; round < 5; ++round) InputScript::Pump();
    EXPECT_EQ(page->posted.size(), settled);
    RECT r{};
    bar->GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, 380);
}

TEST_F(PaxInfoBox, TheAddFriendLinkOpensTheDialogWithTheNumber) {
    FakeZqCore core;
    RecordingUiModules modules;
    bar->SetNotices({Stranger(L"张三", L"13900000000")});
    ENLINK notify{};
    notify.msg = WM_LBUTTONUP;
    // The notification is built by hand with the range at which the link really stands, as the bar
    // finds the number from that range.
    notify.chrg = Link(L"点击此处添加为好友").first;
    ASSERT_NE(notify.chrg.cpMin, -1);
    bar->Editor().OnLinkNotify(notify);
    EXPECT_EQ(core.Lines(), std::vector<std::wstring>{L"Contacts.ShowAddFriend(-1, 13900000000, )"});
}

TEST_F(PaxInfoBox, Grabs) {
    bar->SetNotices({Stranger(L"张三", L"139")});
    ExpectMatchesReference(Shot(), "infobox_stranger");
    bar->SetNotices({Hint(L"第一行\n第二行\n第三行\n第四行\n第五行")});
    ExpectMatchesReference(Shot(), "infobox_five_lines");
}

}  // namespace
}  // namespace quillo::test
