// The pictures an editor embeds: their sizes by kind, what happens without the animated image control, their removal
// with the objects, and the animation: each picture at its own frame delays, only in view, and no timer at all
// while nothing animated can be seen.
#include <qwin32ui.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PaxUiTest.h"
#include "RichEdit/HtmlString.h"
#include "RichEdit/ZqRichEdit.h"
#include "tests/support/FakeGifviewControl.h"
#include "tests/support/GifWriter.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/QtUiEnvironment.h"
#include "tests/support/ReflectingParent.h"

namespace quillo::test {
namespace {

// Enough emoticons that walking them all, or removing them one walk each, would show; the benchmarks take 10,000.
constexpr int kMany = 2000;

// Each test gets its own temporary folder for the GIFs it writes, a visible parent window and as
// many editors as it makes. The animated image control is absent until a test registers the fake
// one, whose log then records every play with its tick. Time comes from the fake clock, which the
// tests move on themselves, so play times can be compared exactly instead of within a tolerance.
class PaxEditorImages : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        // The process id keeps test processes that run side by side from writing to, or removing,
        // each other's files.
        folder = std::filesystem::temp_directory_path() / ("editor-images-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        parent = std::make_unique<ReflectingParent>(RECT{40, 40, 440, 340});
    }
    void TearDown() override {
        // The order matters: the editors go first so that they let go of their objects, then their
        // parent window, and only then is the fake asked what is still held. The registration must
        // outlive both steps to be able to answer.
        editors.clear();
        parent.reset();
        if (gifview) {
            EXPECT_EQ(gifview->Held(), 0u) << "objects still held after their editors went";
            EXPECT_FALSE(gifview->AnyOverReleased());
        }
        gifview.reset();
        std::filesystem::remove_all(folder);
        PaxUi::TearDown();
    }
    // The editors are held by pointer, so the reference returned stays good when a later call
    // makes the vector grow. It ends with TearDown.
    CZqRichEdit& Make(int kind, RECT rect = {10, 10, 310, 210}) {
        editors.push_back(std::make_unique<CZqRichEdit>());
        EXPECT_TRUE(editors.back()->Create(parent->hwnd, rect, kind));
        return *editors.back();
    }
    // The control stays registered for as long as this pointer is set. A test may call it halfway
    // to see the same editor first without the control and then with it.
    void UseFakeGifview() { gifview = std::make_unique<FakeGifviewRegistration>(); }
    // A GIF of solid frames (one colour each) with the delays in 1/100 s; a single frame without delays is a still.
    std::wstring Gif(const std::string& name, int width, int height, std::vector<int> delays) {
        std::vector<uint32_t> colours;
        // No delays still give one colour, since the count is at least 1. Each frame has a colour
        // of its own (0x102030, 0x204060, 0x306090 and so on), so frames can be told apart by
        // their pixels.
        for (size_t i = 0; i < std::max<size_t>(delays.size(), 1); ++i) colours.push_back(0x102030u * (i + 1));
        const auto path = folder / (name + ".gif");
        SaveFile(path.string(), SolidFramesGif(width, height, colours, delays));
        return path.wstring();
    }
    // Each call loads the file into a new manager that the caller hands over to the editor.
    // Inserting one path 2,000 times therefore makes 2,000 pictures to count and to free.
    static std::unique_ptr<CImageMgr> Picture(const std::wstring& path) {
        auto picture = std::make_unique<CImageMgr>();
        picture->Load(path);
        return picture;
    }
    static REOBJECT ObjectAt(CZqRichEdit& editor, LONG index) {
        IRichEditOle* ole = nullptr;
        editor.SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
        // The size has to be filled in before the call, as GetObject checks it. With
        // REO_GETOBJ_NO_INTERFACES the result carries no interface pointers, so callers may drop
        // it without releasing anything; only the OLE interface itself has to be released here.
        REOBJECT info{};
        info.cbStruct = sizeof info;
        EXPECT_EQ(ole->GetObject(index, &info, REO_GETOBJ_NO_INTERFACES), S_OK);
        ole->Release();
        return info;
    }
    static LONG ObjectCount(CZqRichEdit& editor) {
        IRichEditOle* ole = nullptr;
        editor.SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
        const LONG count = ole->GetObjectCount();
        ole->Release();
        return count;
    }
    // Plays per object, as milliseconds since start.
    std::map<FakeGifviewControl*, std::vector<ULONGLONG>> PlayTimes(ULONGLONG start) const {
        std::map<FakeGifviewControl*, std::vector<ULONGLONG>> times;
        // The subtraction is unsigned, so start must be read before the first picture goes in; a
        // later start would wrap round to a huge number.
        for (const GifviewPlay& p : gifview->log) times[p.control].push_back(p.tick - start);
        return times;
    }
    static FakeTicks& Ticks() { return QtUiEnvironment::Ticks(); }
    // Moves the fake clock on in steps, running what comes due after each.
    static void Run(ULONGLONG milliseconds, ULONGLONG step = 10) {
        // Small steps let each play carry the tick at which it came due; a single jump would give
        // them all the same late one. The time is rounded up to whole steps, so 25 in steps of 10
        // moves the clock on by 30.
        for (ULONGLONG done = 0; done < milliseconds; done += step) {
            Ticks().Advance(step);
            PumpOnce();
        }
    }
    // This sees a timer that has come due, not one that is merely armed, so callers move the clock
    // on first. PM_NOREMOVE leaves the message queued for the next pump, and asking changes
    // nothing.
    static bool TimerPending(HWND window) {
        MSG message;
        return PeekMessageW(&message, window, WM_TIMER, WM_TIMER, PM_NOREMOVE) != FALSE;
    }

    std::filesystem::path folder;
    std::unique_ptr<ReflectingParent> parent;
    std::vector<std::unique_ptr<CZqRichEdit>> editors;
    std::unique_ptr<FakeGifviewRegistration> gifview;
};

TEST_F(PaxEditorImages, AnObjectTakesTheSizeOfItsKindOrOfItsPictureOrOfTheFont) {
    UseFakeGifview();
    struct Case {
        int kind;
        int width, height;
        bool sizeToFont;
        LONG fontTwips;  // the insertion point's height
        LONG cx, cy;     // pixels
    };
    // With the same font of 240 twips (12 points), the 19 pixel picture comes out at 17 and the 24
    // pixel one at 19. The output keeps 19 as it is but makes 32x27 of 30x25. The 21x20 row has a
    // height of exactly 20, the last that is not over the limit.
    const Case cases[] = {
        {kEditShortText, 19, 19, false, 0, 14, 14},
        {kEditInfo, 19, 19, false, 0, 15, 15},
        {kEditTipCard, 24, 24, false, 0, 17, 17},  // over 20 pixels high: 2 more on each side
        {kEditOutput, 30, 25, false, 0, 32, 27},
        {kEditOutput, 19, 19, false, 0, 19, 19},
        {kEditInput, 19, 19, true, 240, 17, 17},
        {kEditInput, 24, 24, true, 240, 19, 19},
        {kEditInput, 21, 20, true, 200, 15, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.width << "x" << c.height);
        CZqRichEdit& editor = Make(c.kind);
        // Zero leaves the editor's own format alone. Otherwise the height is set at an empty
        // selection at the start, which is where the picture goes in next.
        if (c.fontTwips) {
            CHARFORMAT2W cf{};
            cf.cbSize = 116;
            cf.dwMask = CFM_SIZE;
            cf.yHeight = c.fontTwips;
            editor.SetSel(0, 0);
            editor.SetSelectionCharFormat(cf);
        }
        editor.InsertKeyedImage(0, Picture(Gif("p" + std::to_string(c.width) + "x" + std::to_string(c.height),
                                               c.width, c.height, {10, 10})),
                                L":)", false, c.sizeToFont);
        ASSERT_EQ(ObjectCount(editor), 1);
        const REOBJECT info = ObjectAt(editor, 0);
        // The object's size is kept in hundredths of a millimetre, not pixels, so the expected
        // pixels are converted first and a rounding difference of 1 is let through.
        const SIZEL expected = FakeOleObject::Pixels(c.cx, c.cy);
        EXPECT_NEAR(info.sizel.cx, expected.cx, 1);
        EXPECT_NEAR(info.sizel.cy, expected.cy, 1);
        // The object's dwUser is the key under which the editor keeps both the shortcut and the
        // picture.
        EXPECT_EQ(editor.GetShortcut(static_cast<LONG>(info.dwUser)), L":)");
        EXPECT_NE(editor.GetImageMgr(static_cast<LONG>(info.dwUser)), nullptr);
    }
}

TEST_F(PaxEditorImages, WithoutTheAnimatedImageControlNothingIsEmbeddedAndTextGoesOn) {
    CZqRichEdit& input = Make(kEditInput);
    input.ReplaceSel(L"ab", FALSE);
    input.InsertEmoticon(-1, L"smile_regular", L":)", false, false);
    input.SetSel(-1, -1);
    input.ReplaceSel(L"cd", FALSE);
    EXPECT_EQ(ObjectCount(input), 0);
    EXPECT_EQ(input.GetImageCount(), 0u);
    std::wstring text;
    ASSERT_TRUE(input.GetInputText(text));
    // The two halves join up with nothing between them, so the refused emoticon left neither a
    // placeholder character nor its shortcut in the text.
    EXPECT_EQ(text, L"abcd");

    // An empty path is no picture and embeds nothing either.
    UseFakeGifview();
    input.InsertKeyedImage(0, Picture(L""), L":(", false, false);
    EXPECT_EQ(ObjectCount(input), 0);
    // The control is registered by now, so only the empty path can be the reason that none was
    // created.
    EXPECT_TRUE(gifview->controls.empty());
}

TEST_F(PaxEditorImages, InstalledEmoticonsEmbedAndDeletingOneFreesItsPictureButKeepsItsShortcut) {
    UseFakeGifview();
    CZqRichEdit& input = Make(kEditInput);
    input.InsertEmoticon(-1, L"smile_regular", L":)", false, false);
    input.InsertEmoticon(-1, L"smile_cry", L":(", true, false);
    ASSERT_EQ(ObjectCount(input), 2);
    // The key is taken before the deletion, because afterwards index 0 is the other emoticon.
    const LONG first = static_cast<LONG>(ObjectAt(input, 0).dwUser);
    CImageMgr* animated = input.GetImageMgr(first);
    ASSERT_NE(animated, nullptr);
    EXPECT_TRUE(animated->IsAnimated());
    // The width is copied now: the picture goes with its object at the backspace, and the pointer
    // must not be used after that.
    const UINT size = animated->GetImage()->GetWidth();
    EXPECT_GE(size, 19u);
    EXPECT_LE(size, 24u);
    // The second emoticon went in with the first flag set and is a still picture; it plays at a
    // width of 15, while the animated one plays at the width of its file.
    EXPECT_FALSE(input.GetImageMgr(static_cast<LONG>(ObjectAt(input, 1).dwUser))->IsAnimated());
    ASSERT_EQ(gifview->log.size(), 2u);  // each got its first picture
    EXPECT_EQ(gifview->log[0].container, input.m_hWnd);
    EXPECT_EQ(gifview->log[0].width, size);
    EXPECT_EQ(gifview->log[1].width, 15u);

    input.SetFocus();
    // An embedded object takes up one character, so position 1 lies between the two and the
    // backspace removes the first.
    input.SetSel(1, 1);
    input.SendMessage(WM_KEYDOWN, VK_BACK, 0);
    EXPECT_EQ(ObjectCount(input), 1);
    EXPECT_EQ(input.GetImageMgr(first), nullptr);
    EXPECT_EQ(input.GetShortcut(first), L":)");
    EXPECT_EQ(input.GetImageCount(), 1u);
}

// A message's animated emoticon has its timer armed by the time the message is in, before anything paints.
TEST_F(PaxEditorImages, AnAppendedMessagesEmoticonIsPlannedOnceItIsIn) {
    UseFakeGifview();
    CZqRichEdit& output = Make(kEditOutput);
    CHARFORMAT2W plain{};
    wcscpy(plain.szFaceName, L"宋体");
    plain.yHeight = 10;
    const CHARFORMAT2W none{};
    ASSERT_TRUE(output.AppendMessage(0, CHtmlString::RunToHtml(L"你好 :)", plain), L"张三", false, false, none,
                                     L"09:05"));
    ASSERT_EQ(ObjectCount(output), 1);
    // Only the clock moves here and no message is dispatched, so no paint can have armed the
    // timer. If one is due, appending the message armed it.
    Ticks().Advance(1000);
    EXPECT_TRUE(TimerPending(output));
}

TEST_F(PaxEditorImages, ClearingThousandsOfEmoticonsFreesEveryPicture) {
    UseFakeGifview();
    CZqRichEdit& output = Make(kEditOutput);
    const std::wstring path = Gif("a", 20, 20, {10, 10});
    for (int i = 0; i < kMany; ++i) output.InsertKeyedImage(-1, Picture(path), L":)", false, false);
    ASSERT_EQ(ObjectCount(output), kMany);
    ASSERT_EQ(output.GetImageCount(), size_t{kMany});
    // Setting the text drops all objects at once instead of deleting them one by one. The objects,
    // the editor's pictures and the references to the controls must all be gone while the editor
    // still lives, not just by TearDown.
    output.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    EXPECT_EQ(ObjectCount(output), 0);
    EXPECT_EQ(output.GetImageCount(), 0u);
    EXPECT_EQ(gifview->Held(), 0u);
}

TEST_F(PaxEditorImages, EachPictureStepsAtItsOwnDelaysAndAStillOneNever) {
    UseFakeGifview();
    CZqRichEdit& output = Make(kEditOutput);
    const ULONGLONG start = Ticks().Now();
    output.InsertKeyedImage(-1, Picture(Gif("a", 16, 16, {10, 30})), L"A", false, false);
    output.InsertKeyedImage(-1, Picture(Gif("b", 16, 16, {5, 5, 5})), L"B", false, false);
    output.InsertKeyedImage(-1, Picture(Gif("still", 16, 16, {})), L"S", false, false);
    ASSERT_EQ(gifview->controls.size(), 3u);
    Run(1000);
    auto times = PlayTimes(start);
    // The delays 10 and 30 are 100 and 300 ms: the first frame shows at 0, the second at 100, the
    // first again at 400, then 500, 800 and 900. The next would be at 1200, after the run.
    EXPECT_EQ(times[gifview->controls[0].get()], (std::vector<ULONGLONG>{0, 100, 400, 500, 800, 900}));
    std::vector<ULONGLONG> every50{0};
    for (ULONGLONG t = 50; t <= 1000; t += 50) every50.push_back(t);
    EXPECT_EQ(times[gifview->controls[1].get()], every50);
    // The still picture is played once, when it is inserted.
    EXPECT_EQ(times[gifview->controls[2].get()], (std::vector<ULONGLONG>{0}));
    // The frames come in the file's order and go round.
    const auto& b = gifview->controls[1]->plays;
    EXPECT_NE(b[0].pixels, b[1].pixels);
    EXPECT_NE(b[1].pixels, b[2].pixels);
    // With three frames, the fourth play is the first frame again.
    EXPECT_EQ(b[0].pixels, b[3].pixels);
}

TEST_F(PaxEditorImages, ALongGifWakesTheEditorOnlyForItsSteps) {
    UseFakeGifview();
    CZqRichEdit& output = Make(kEditOutput);
    const ULONGLONG start = Ticks().Now();
    output.InsertKeyedImage(-1, Picture(Gif("long", 120, 120, std::vector<int>(100, 4))), L"", false, false);
    // The play made on inserting is dropped, so the times expected below start at 40 and not at 0.
    gifview->log.clear();
    size_t wakeUps = 0;
    // This pumps by itself instead of through Run, so that it can count the timer messages that
    // reach the editor. A step of 5 ms is well below the 40 ms of a frame, so a timer running
    // faster than the frames would show up in the count.
    for (ULONGLONG done = 0; done < 10000; done += 5) {
        Ticks().Advance(5);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            wakeUps += message.message == WM_TIMER && message.hwnd == output.m_hWnd;
            DispatchMessageW(&message);
        }
    }
    std::vector<ULONGLONG> every40;
    for (ULONGLONG t = 40; t <= 10000; t += 40) every40.push_back(t);
    const auto times = PlayTimes(start);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times.begin()->second, every40);
    // 10,000 ms at 40 ms a frame are 250 steps, two and a half rounds of the 100 frames, with
    // exactly one wake-up for each.
    EXPECT_EQ(wakeUps, every40.size());
    EXPECT_EQ(gifview->log.back().width, 120u);
}

TEST_F(PaxEditorImages, NoTimerRunsWhileNothingAnimatedCanBeSeen) {
    UseFakeGifview();
    CZqRichEdit& output = Make(kEditOutput);
    output.InsertKeyedImage(-1, Picture(Gif("still", 16, 16, {})), L"S", false, false);
    // The queue is checked before each pump, since pumping would dispatch a due timer message and
    // hide it.
    auto quietFor10s = [&] {
        for (int i = 0; i < 100; ++i) {
            Ticks().Advance(100);
            if (TimerPending(output)) return false;
            PumpOnce();
        }
        return true;
    };
    EXPECT_TRUE(quietFor10s()) << "a still picture only";

    output.InsertKeyedImage(-1, Picture(Gif("a", 16, 16, {10, 10})), L"A", false, false);
    Run(200);
    // Two of the three plays are the first pictures of the still and the animated one; the third
    // can only be a step of the animation.
    ASSERT_GE(gifview->log.size(), 3u) << "animated and in view";

    ShowWindow(output, SW_HIDE);
    Run(200);  // the next tick finds the editor hidden and stops
    size_t plays = gifview->log.size();
    EXPECT_TRUE(quietFor10s()) << "hidden";
    EXPECT_EQ(gifview->log.size(), plays);
    ShowWindow(output, SW_SHOW);
    Run(200);
    EXPECT_GT(gifview->log.size(), plays) << "shown again";

    // Here the editor itself is not hidden, only its parent is minimised, so looking at the
    // editor's own visibility would not be enough.
    ShowWindow(parent->hwnd, SW_MINIMIZE);
    Run(200);
    plays = gifview->log.size();
    EXPECT_TRUE(quietFor10s()) << "minimised";
    EXPECT_EQ(gifview->log.size(), plays);
    ShowWindow(parent->hwnd, SW_RESTORE);
    Run(300);
    EXPECT_GT(gifview->log.size(), plays) << "restored";
}

TEST_F(PaxEditorImages, OnlyPicturesInViewStepAndOthersWaitTillTheyAreBack) {
    UseFakeGifview();
    CZqRichEdit& output = Make(kEditOutput, {10, 10, 310, 110});
    const std::wstring path = Gif("a", 16, 16, {10, 10});
    output.InsertKeyedImage(-1, Picture(path), L"A", false, false);
    for (int i = 0; i < 40; ++i) {
        output.SetSel(-1, -1);
        output.ReplaceSel(L"\nline", FALSE);
    }
    output.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    // The picture's first step is due after 100 ms, so it falls in the long run below, where it
    // must not be played.
    Run(50);
    const size_t before = gifview->log.size();
    Run(1000);
    EXPECT_EQ(gifview->log.size(), before) << "out of view";
    output.SendMessage(WM_VSCROLL, SB_TOP, 0);
    Run(300);
    // 300 ms have room for three steps of 100 ms; asking for two leaves slack for the moment at
    // which the animation starts again.
    EXPECT_GE(gifview->log.size(), before + 2) << "back in view";
}

TEST_F(PaxEditorImages, ATickAmongThousandsOfEmoticonsTouchesOnlyThoseInView) {
    UseFakeGifview();
    CZqRichEdit& output = Make(kEditOutput, {10, 10, 310, 110});
    const std::wstring path = Gif("a", 16, 16, {10, 10});
    for (int i = 0; i < kMany; ++i) {
        output.InsertKeyedImage(-1, Picture(path), L"A", false, false);
        if (i % 20 == 19) {
            output.SetSel(-1, -1);
            output.ReplaceSel(L"\n", FALSE);
        }
    }
    output.SendMessage(WM_VSCROLL, SB_TOP, 0);
    Run(200);
    gifview->log.clear();
    Run(100);  // exactly one step of every picture in view
    POINTL corner{0, 0};
    RECT client{};
    output.GetClientRect(&client);
    // The right and bottom edges of a client rectangle lie just outside it, so the last visible
    // pixel is one less in each direction.
    POINTL far{client.right - 1, client.bottom - 1};
    const LONG first = static_cast<LONG>(output.SendMessage(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&corner)));
    const LONG last = static_cast<LONG>(output.SendMessage(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&far)));
    size_t inView = 0;
    for (LONG i = 0; i < ObjectCount(output); ++i) {
        const LONG cp = ObjectAt(output, i).cp;
        inView += cp >= first && cp <= last;
    }
    // The bounds keep the comparison below meaningful: a view with no pictures would pass with 0
    // equal to 0, and one with nearly all 2,000 would not show that the rest are left alone.
    EXPECT_GE(inView, 20u);
    EXPECT_LE(inView, 200u);
    EXPECT_EQ(gifview->log.size(), inView);
}

}  // namespace
}  // namespace quillo::test
