// The links of an editor: the link manager's bookkeeping, file-transfer links acting on their item only while it
// lives, text links handing on their value, and clicks that open only web addresses, as one argument, once a press.
#include <qwin32ui.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PaxUiTest.h"
#include "QuilloPAx/Main/util/HostSettings.h"
#include "RichEdit/ZqRichEdit.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/RecordingUrlOpener.h"
#include "tests/support/ReflectingParent.h"

namespace quillo::test {
namespace {

// Checks editor links at two levels: CLinkMgr called directly, and real editors that are sent the
// EN_LINK notifications a mouse would cause. RecordingTransfer logs each action by name, so a test
// compares the whole list and also sees calls that should not have come. The fixture points the
// process-wide browser setting at a recording opener, and TakeArguments then tells what a click
// would have opened. Clicks pass their character range explicitly, so a test must know where its
// text landed in the editor.
class RecordingTransfer : public IFileTransferItem {
public:
    std::vector<std::string> calls;
    bool IsSending() const override { return false; }
    bool IsActive() const override { return true; }
    void Receive() override { calls.push_back("Receive"); }
    void SaveAs() override { calls.push_back("SaveAs"); }
    void CancelTransfer() override { calls.push_back("CancelTransfer"); }
    void OpenReceivedFile() override { calls.push_back("OpenReceivedFile"); }
    void OpenFileFolder() override { calls.push_back("OpenFileFolder"); }
};

TEST(LinkMgr, KeepsLinksByStartRemovesThemByOwnerAndShiftsThem) {
    CLinkMgr links;
    auto item = std::make_shared<RecordingTransfer>();
    auto other = std::make_shared<RecordingTransfer>();
    // The constructor takes only the start, so the end is set afterwards, before the manager gets
    // the link.
    auto link = [](LONG start, LONG end, const std::shared_ptr<RecordingTransfer>& owner) {
        auto l = std::make_unique<CLink>(start, L"接收", owner);
        l->end = end;
        return l;
    };
    // Add refuses a null link and a start that is already taken, even when the end differs: 10 to
    // 14 fails after 10 to 12, which stays as it was.
    EXPECT_FALSE(links.Add(nullptr));
    EXPECT_TRUE(links.Add(link(10, 12, item)));
    EXPECT_FALSE(links.Add(link(10, 14, other))) << "a start already taken";
    EXPECT_TRUE(links.Add(link(30, 33, item)));
    EXPECT_TRUE(links.Add(link(20, 22, other)));
    EXPECT_EQ(links.Find(10)->end, 12);

    // The amount is subtracted, so -9 moves links up: 20 to 22 becomes 29 to 31, and 30 to 33
    // becomes 39 to 42. The link at 10 starts before 15 and keeps its place.
    links.Shift(15, -9);  // 9 towards the end, from 15 on
    EXPECT_NE(links.Find(10), nullptr);
    EXPECT_EQ(links.Find(29)->end, 31);
    EXPECT_EQ(links.Find(39)->end, 42);

    // The result spans from the first start to the last end of the removed links: 10 to 12 and 39
    // to 42 give 10 to 42. The other owner's link at 29 lies inside that span and must survive,
    // hence the count of 1. With nothing left to remove, the answer is -1 for both ends.
    EXPECT_EQ(links.RemoveOwner(item), (std::pair<LONG, LONG>{10, 42}));
    EXPECT_EQ(links.RemoveOwner(item), (std::pair<LONG, LONG>{-1, -1}));
    EXPECT_EQ(links.Count(), 1u);
    EXPECT_FALSE(links.OnClick(29, 30)) << "the range must match exactly";
    EXPECT_TRUE(links.OnClick(29, 31));
    EXPECT_EQ(other->calls, std::vector<std::string>{"Receive"});
}

TEST(LinkMgr, TransferLinksActByTheirTextAndDoNothingOnceTheItemWent) {
    struct Case {
        const wchar_t* text;
        const char* call;
    };
    // The link's text alone selects the action, and two texts share CancelTransfer. An unknown
    // text still counts as a handled click but calls nothing.
    const Case cases[] = {{L"打开文件", "OpenReceivedFile"}, {L"打开文件所在目录", "OpenFileFolder"},
                          {L"取消", "CancelTransfer"},       {L"另存为", "SaveAs"},
                          {L"拒绝", "CancelTransfer"},       {L"接收", "Receive"},
                          {L"other", nullptr}};
    for (const Case& c : cases) {
        CLinkMgr links;
        auto item = std::make_shared<RecordingTransfer>();
        auto l = std::make_unique<CLink>(0, c.text, item);
        l->end = 2;
        links.Add(std::move(l));
        EXPECT_TRUE(links.OnClick(0, 2));
        EXPECT_EQ(item->calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        // This drops the only owning reference, as the link does not keep its item alive. The
        // click must still be reported as handled.
        item.reset();
        EXPECT_TRUE(links.OnClick(0, 2)) << "an expired owner: nothing happens";
    }
    CLinkMgr links;
    int called = 0;
    // The sum reaches 1 only if the callback ran once with arguments adding up to zero; a second
    // such run would make it 2.
    auto l = std::make_unique<CLink>(4, L"历史", [&](int a, int b) { called += 1 + a + b; });
    l->end = 6;
    links.Add(std::move(l));
    EXPECT_TRUE(links.OnClick(4, 6));
    EXPECT_EQ(called, 1);
}

class PaxEditorLinks : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        // The process id keeps test processes running at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("editor-links-" + std::to_string(::getpid()));
        opener = std::make_unique<RecordingUrlOpener>(folder);
        // This setting outlives the test. TearDown has to put the default back, or later tests
        // would start an opener whose folder is already deleted.
        Util::GetHostSettings().browserOpener = std::filesystem::path(opener->Path()).wstring();
        parent = std::make_unique<ReflectingParent>(RECT{40, 40, 440, 340});
    }
    void TearDown() override {
        Util::GetHostSettings().browserOpener = L"xdg-open";
        // The editors' windows are children of the parent's window, so they go first.
        editors.clear();
        parent.reset();
        std::filesystem::remove_all(folder);
        PaxUi::TearDown();
    }
    CZqRichEdit& Make(int kind) {
        // The vector holds pointers, so references returned earlier stay valid when it grows.
        editors.push_back(std::make_unique<CZqRichEdit>());
        RECT rect{10, 10, 310, 210};
        EXPECT_TRUE(editors.back()->Create(parent->hwnd, rect, kind));
        return *editors.back();
    }
    // Appends text; returns its range.
    static CHARRANGE Append(CZqRichEdit& editor, const std::wstring& text) {
        // The length before the insertion is the start of the new range, because the text goes in
        // at the end. The end counts one position per character, which suits the texts used here,
        // as they have no line breaks.
        const LONG start = GetWindowTextLengthW(editor);
        editor.SetSel(-1, -1);
        editor.ReplaceSel(text.c_str(), FALSE);
        return CHARRANGE{start, start + static_cast<LONG>(text.size())};
    }
    // Sends the notification to the editor in the reflected form, OCM_NOTIFY, that a parent window
    // would hand back to it. No real mouse position is involved; the range alone says what was
    // clicked.
    static void Click(CZqRichEdit& editor, CHARRANGE range, UINT message) {
        ENLINK link{};
        link.nmhdr.hwndFrom = editor;
        link.nmhdr.code = EN_LINK;
        link.msg = message;
        // A move carries the held left button, as in a drag that begins on the link.
        link.wParam = message == WM_MOUSEMOVE ? MK_LBUTTON : 0;
        link.chrg = range;
        EXPECT_EQ(editor.SendMessage(OCM_NOTIFY, 0, reinterpret_cast<LPARAM>(&link)), 0);
    }

    std::filesystem::path folder;
    std::unique_ptr<RecordingUrlOpener> opener;
    std::unique_ptr<ReflectingParent> parent;
    std::vector<std::unique_ptr<CZqRichEdit>> editors;
};

TEST_F(PaxEditorLinks, AClickOpensOnlyWebAddressesAsOneArgument) {
    CZqRichEdit& output = Make(kEditOutput);
    struct Case {
        std::wstring text;
        const char* opened;  // null: nothing
    };
    const Case cases[] = {
        {L"ftp://a.b/x", nullptr},
        {L"mailto:a@b.c", nullptr},
        {L"www.x.exe\" --x", nullptr},  // not an address the browser may take
        {L"a word", nullptr},
        {L"https://a.b/c?d=1", "https://a.b/c?d=1"},
        {L"www.x.com", "http://www.x.com"},
        {L"HTTP://a.b/" + std::wstring(1500, L'x'), nullptr},  // longer than any buffer: read whole
    };
    std::string longUrl = "HTTP://a.b/" + std::string(1500, 'x');
    for (const Case& c : cases) {
        const CHARRANGE range = Append(output, c.text);
        // The space keeps this text from running into the next case's address.
        Append(output, L" ");
        Click(output, range, WM_LBUTTONDOWN);  // the output answers the release only
        Click(output, range, WM_LBUTTONUP);
        const char* expected = c.opened ? c.opened : nullptr;
        // The table has null for the long address, since its expected string is built outside. Its
        // 1511 characters are the only text above 1000, so the length picks it out.
        if (c.text.size() > 1000) expected = longUrl.c_str();
        // Cases that open nothing are not checked on the spot: a stray opening would turn up in a
        // later comparison instead.
        if (expected) {
            EXPECT_EQ(opener->TakeArguments(), std::vector<std::string>{expected});
        }
    }
    // Nothing else was started in between: the next run is the next opening.
    const CHARRANGE range = Append(output, L"https://next.test/");
    Click(output, range, WM_LBUTTONUP);
    EXPECT_EQ(opener->TakeArguments(), std::vector<std::string>{"https://next.test/"});
}

TEST_F(PaxEditorLinks, TheTipCardOpensOncePerPressAndTheHistoryOnPress) {
    for (int kind : {kEditTipCard, kEditHistory}) {
        SCOPED_TRACE(kind);
        CZqRichEdit& editor = Make(kind);
        const CHARRANGE first = Append(editor, L"https://first.test/");
        Append(editor, L" ");
        const CHARRANGE second = Append(editor, L"https://second.test/");
        // Press, five moves with the button held, and release together may open the first address
        // only once.
        Click(editor, first, WM_LBUTTONDOWN);
        for (int i = 0; i < 5; ++i) Click(editor, first, WM_MOUSEMOVE);
        Click(editor, first, WM_LBUTTONUP);
        EXPECT_EQ(opener->TakeArguments(), std::vector<std::string>{"https://first.test/"});
        // The second address gets a press without a release, so its opening shows that neither
        // kind waits for the button to come up.
        Click(editor, second, WM_LBUTTONDOWN);
        EXPECT_EQ(opener->TakeArguments(), std::vector<std::string>{"https://second.test/"})
            << "the moves opened nothing more";
    }
}

TEST_F(PaxEditorLinks, TransferLinksInTheOutputActOnTheirItemWhileItLives) {
    CZqRichEdit& output = Make(kEditOutput);
    auto item = std::make_shared<RecordingTransfer>();
    Append(output, L"a.txt ");
    const LONG start = GetWindowTextLengthW(output);
    const LONG end = output.AppendTransferLink(item, L"接收");
    // The return value is the position after the link, here two characters past its start. An
    // empty text adds no link and gives -1, as checked below.
    EXPECT_EQ(end, start + 2);
    output.SetSel(start, start + 1);
    CHARFORMAT2W cf{};
    output.GetSelectionCharFormat(cf);
    EXPECT_TRUE(cf.dwEffects & CFE_LINK);
    EXPECT_EQ(cf.crTextColor, 0x808080u);
    EXPECT_EQ(output.AppendTransferLink(item, L""), -1);
    Click(output, CHARRANGE{start, end}, WM_LBUTTONUP);
    EXPECT_EQ(item->calls, std::vector<std::string>{"Receive"});
    item.reset();
    Click(output, CHARRANGE{start, end}, WM_LBUTTONUP);  // gone: nothing, and no browser either
    int called = 0;
    // Position 0 puts the six characters in front of everything already there, so the new link
    // covers 0 to 6 and the returned end is 6, not the end of the whole text.
    const LONG historyEnd = output.AppendLinkText(L"查看更多消息", [&](int, int) { ++called; }, 0);
    EXPECT_EQ(historyEnd, 6);
    EXPECT_EQ(output.Links().Find(0)->end, 6);
    Click(output, CHARRANGE{0, 6}, WM_LBUTTONUP);
    EXPECT_EQ(called, 1);
    const CHARRANGE web = Append(output, L" https://after.test/");
    // The appended text begins with a space, so the address starts one position later. This being
    // the first opening recorded also proves that the earlier clicks on transfer and history links
    // started no browser.
    Click(output, CHARRANGE{web.cpMin + 1, web.cpMax}, WM_LBUTTONUP);
    EXPECT_EQ(opener->TakeArguments(), std::vector<std::string>{"https://after.test/"});
}

TEST_F(PaxEditorLinks, TextLinksHandOnTheirValue) {
    CZqRichEdit& info = Make(kEditInfo);
    std::vector<std::wstring> values;
    EXPECT_FALSE(info.SetLinkValueCallback(nullptr));
    EXPECT_TRUE(info.SetLinkValueCallback([&](const std::wstring& v) { values.push_back(v); }));
    Append(info, L"见");
    info.AddTextLink(L"详情", L"value-1");
    info.AddTextLink(L"帮助", L"value-2");
    // Each shown link is followed by a space, which gives the positions used below: the first link
    // covers 1 to 3, the second 4 to 6.
    EXPECT_TRUE(info.ShowTextLinks());
    std::wstring text(32, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(info, text.data(), 32)));
    EXPECT_EQ(text, L"见详情 帮助 ");
    // A value is found only for the link's exact range; 4 to 5 covers half of it and yields an
    // empty string.
    EXPECT_EQ(info.FindTextLinkValue(L"帮助", 4, 6), L"value-2");
    EXPECT_EQ(info.FindTextLinkValue(L"帮助", 4, 5), L"");
    info.SetSel(4, 5);
    CHARFORMAT2W cf{};
    info.GetSelectionCharFormat(cf);
    EXPECT_TRUE(cf.dwEffects & CFE_LINK);
    EXPECT_EQ(cf.crTextColor, 0u);
    // This kind of editor hands on the value at the release, so the press must leave the list
    // empty.
    Click(info, CHARRANGE{1, 3}, WM_LBUTTONDOWN);
    EXPECT_TRUE(values.empty());
    Click(info, CHARRANGE{1, 3}, WM_LBUTTONUP);
    EXPECT_EQ(values, std::vector<std::wstring>{L"value-1"});
    // After clearing, the same range no longer leads to a value, and the count stays at 1.
    EXPECT_TRUE(info.ClearTextLinks());
    Click(info, CHARRANGE{1, 3}, WM_LBUTTONUP);
    EXPECT_EQ(values.size(), 1u);
}

}  // namespace
}  // namespace quillo::test
