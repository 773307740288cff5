// The receiver box: names as black links four blanks apart, the selection put back on the receiver that took a
// removed one's place (or the one before), clicks reporting the receiver's key, and a box that goes before its
// selection timer runs.
#include <memory>
#include <string>
#include <vector>

#include "PaxUiTest.h"
#include "QuilloPAx/Main/util/SignalSlot.h"
#include "RichEdit/ZqRichEdit.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/QtUiEnvironment.h"
#include "tests/support/ReflectingParent.h"

namespace quillo::test {
namespace {

// Drives a rich edit in receiver mode, held by a parent window that notes the notifications it
// gets. Tests add and remove keyed items and then compare the text, the selection and the reported
// keys by character position. The selection is put back by a timer and not by the call itself, so
// a test has to advance the ticks and pump messages before it looks. The box is made after its
// parent and goes before it.
class PaxReceiverBox : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        parent = std::make_unique<ReflectingParent>(RECT{40, 40, 400, 200});
        box = std::make_unique<CZqRichEdit>();
        RECT area{0, 0, 300, 60};
        ASSERT_TRUE(box->Create(parent->hwnd, area, kEditReceiver));
    }
    void TearDown() override {
        box.reset();
        parent.reset();
        PaxUi::TearDown();
    }
    std::wstring Text() {
        // The buffer has one character more than the text for the closing null, which the resize
        // then cuts off.
        const int length = box->GetWindowTextLength();
        std::wstring text(length + 1, L'\0');
        box->GetWindowText(text.data(), length + 1);
        text.resize(length);
        return text;
    }
    CHARRANGE Selection() {
        CHARRANGE r{};
        box->GetSel(r);
        return r;
    }
    // Waits for the selection the redraw's timer puts back.
    bool SelectionBecomes(LONG start, LONG end) {
        QtUiEnvironment::Ticks().Advance(20);  // timers wait at least 10 ms
        // Advancing the ticks makes the timer due, but its callback still needs the message loop,
        // hence the pumping. A miss is reported with the range actually found.
        const bool reached = PumpUntil([&] { return Selection().cpMin == start && Selection().cpMax == end; },
                                       std::chrono::seconds(2));
        if (!reached) ADD_FAILURE() << "selection " << Selection().cpMin << "-" << Selection().cpMax;
        return reached;
    }
    void Add(int key, const std::wstring& text) { EXPECT_TRUE(box->AddKeyedItem({key, text, 0, 0, L"data"})); }

    std::unique_ptr<ReflectingParent> parent;
    std::unique_ptr<CZqRichEdit> box;
};

TEST_F(PaxReceiverBox, TheFirstReceiverIsABlackLinkAndGetsSelected) {
    Add(7, L"张三");
    EXPECT_EQ(Text(), L"张三");
    EXPECT_TRUE(SelectionBecomes(0, 2));
    // The format query below answers for the selection, so one character of the name is selected
    // first.
    box->SetSel(0, 1);
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    box->SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    EXPECT_TRUE(format.dwEffects & CFE_LINK);
    EXPECT_EQ(format.crTextColor, 0u);
}

TEST_F(PaxReceiverBox, RemovingSelectsTheReceiverThatTookThePlaceOrTheOneBefore) {
    Add(1, L"a");
    Add(2, L"b");
    Add(3, L"c");
    EXPECT_EQ(Text(), L"a    b    c");
    // In "a    b    c" the names stand at 0-1, 5-6 and 10-11. A range must match a name exactly:
    // 5-7 takes in one blank and finds no key.
    EXPECT_EQ(box->FindKeyedItemKey(L"b", 5, 6), 2);
    EXPECT_EQ(box->FindKeyedItemKey(L"b", 5, 7), -1);
    EXPECT_TRUE(box->IsKeyedItemRange(10, 11));
    EXPECT_FALSE(box->IsKeyedItemRange(4, 6));

    EXPECT_TRUE(box->RemoveKeyedItem(2));
    EXPECT_EQ(Text(), L"a    c");
    EXPECT_TRUE(SelectionBecomes(5, 6)) << "c now stands where b did";
    EXPECT_TRUE(box->RemoveKeyedItem(3));
    EXPECT_EQ(Text(), L"a");
    EXPECT_TRUE(SelectionBecomes(0, 1)) << "the last one gone: the one before";

    // An unknown key is refused and leaves the text and the remaining item as they were.
    EXPECT_FALSE(box->RemoveKeyedItem(99));
    EXPECT_EQ(Text(), L"a");
    ASSERT_EQ(box->KeyedItems().size(), 1u);
    EXPECT_EQ(box->KeyedItems()[0].data, L"data");
}

TEST_F(PaxReceiverBox, ALinkNotificationReportsItsMessageAndKey) {
    std::vector<std::pair<UINT, int>> clicks;
    EXPECT_FALSE(box->SetItemClickCallback(nullptr));
    EXPECT_TRUE(box->SetItemClickCallback([&](UINT message, int key) { clicks.emplace_back(message, key); }));
    Add(4, L"ab");
    Add(5, L"cd");
    for (UINT message : {UINT(WM_MOUSEMOVE), UINT(WM_LBUTTONDOWN)}) {
        ENLINK link{};
        link.msg = message;
        // The text is "ab    cd", so 6-8 is the second name and resolves to key 5.
        link.chrg = {6, 8};
        box->OnLinkNotify(link);
    }
    ENLINK gap{};
    gap.msg = WM_LBUTTONDOWN;
    // 2-5 lies in the blanks between the names, so the callback is not called and the list below
    // holds just two entries.
    gap.chrg = {2, 5};
    box->OnLinkNotify(gap);
    EXPECT_EQ(clicks, (std::vector<std::pair<UINT, int>>{{WM_MOUSEMOVE, 5}, {WM_LBUTTONDOWN, 5}}));
}

TEST_F(PaxReceiverBox, APressPutsTheCaretAtTheEndFirstAndADoubleClickCountsOnlyOnAName) {
    Add(4, L"ab");
    Add(5, L"cd");
    // Waiting here lets the redraw's timer finish, so that its selection change does not mix with
    // those noted below.
    EXPECT_TRUE(SelectionBecomes(0, 2));
    auto at = [&](LONG position) {
        const POINT p = box->PosFromChar(position);
        // One pixel right and two down from the character's corner, so that the point falls inside
        // its cell.
        return MAKELPARAM(p.x + 1, p.y + 2);
    };
    auto selections = [&] {
        std::vector<std::string> out;
        // Taking the lines also empties the parent's notes. The range starts at 13, after the 12
        // letters of EN_SELCHANGE and a blank, and runs to the next blank.
        for (const std::string& line : parent->Take())
            if (line.rfind("EN_SELCHANGE", 0) == 0) out.push_back(line.substr(13, line.find(' ', 13) - 13));
        return out;
    };
    box->SetSel(1, 1);
    parent->Take();
    box->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(3));
    box->SendMessage(WM_LBUTTONUP, 0, at(3));
    const std::vector<std::string> pressed = selections();
    ASSERT_FALSE(pressed.empty());
    // Two names of 2 and four blanks make 8 characters, so the end is 8-8.
    EXPECT_EQ(pressed.front(), "8-8") << "the caret goes to the end before the control places it";

    // Between the names a double click is not the control's: the caret stays where it is.
    box->SetSel(3, 3);
    parent->Take();
    box->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at(3));
    EXPECT_TRUE(selections().empty());
    EXPECT_EQ(Selection().cpMin, 3);
    EXPECT_EQ(Selection().cpMax, 3);
    // On a name (selected by its link) the control takes it.
    box->SetSel(6, 8);
    box->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at(7));
    // The selection has to cover the name at 6-8 but may reach further.
    EXPECT_LE(Selection().cpMin, 6);
    EXPECT_GE(Selection().cpMax, 8);
}

TEST_F(PaxReceiverBox, ABoxThatGoesBeforeItsTimerLeavesNothingToRun) {
    Add(1, L"a");
    box.reset();
    bool later = false;
    ::StartOneShotTimer(15, [&] { later = true; });
    // The 20 ms pass both this 15 ms timer and the wait of the removed box's timer. The later
    // callback proves that the loop ran timers after the box had gone.
    QtUiEnvironment::Ticks().Advance(20);
    EXPECT_TRUE(PumpUntil([&] { return later; }, std::chrono::seconds(30)));
}

}  // namespace
}  // namespace quillo::test
