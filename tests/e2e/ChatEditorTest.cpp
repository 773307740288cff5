// A chat message from one editor to another through the local service: A's chat input holds bold red "你好", an
// emoticon and a link, is read as markup and sent with ZqSendImMessage; B's slot 8 hands what arrives through a
// test adapter to a chat output's AppendMessage, as the client's chat window does. The markup arrives byte for byte
// and B's output shows A's runs and shortcut.
#include <gtest/gtest.h>
#include <unistd.h>


#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <qwin32ui.h>

#include "RichEdit/Emotion.h"
#include "RichEdit/ZqRichEdit.h"
#include "tests/e2e/ClientDriver.h"
#include "tests/support/FakeGifviewControl.h"
#include "tests/support/ReflectingParent.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/zqlib.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;

// What B's slot 8 received, and the output it shows messages in.
std::vector<std::wstring> g_received;
CZqRichEdit* g_output = nullptr;

// The adapter of slot 8: the text is valid during the call only.
void OnMessage(int32_t, _ZqMessageReceivedArgs args) {
    g_received.emplace_back(args.text);
    wchar_t time[8];
    std::swprintf(time, 8, L"%02d:%02d", args.time.hour, args.time.minute);
    const CHARFORMAT2W none{};
    if (g_output != nullptr) g_output->AppendMessage(0, args.text, L"A", false, false, none, time);
}

// One character's format as the comparison sees it: effects without the link, colour, face and size; an object
// counts as one.
struct TCharFormat {
    bool object;
    DWORD effects;
    COLORREF color;
    std::wstring face;
    LONG height;
    bool operator==(const TCharFormat&) const = default;
};

std::vector<TCharFormat> Formats(CZqRichEdit& editor, LONG start, LONG end) {
    std::vector<TCharFormat> out;
    for (LONG i = start; i < end; ++i) {
        editor.SetSel(i, i + 1);
        CHARFORMAT2W cf{};
        editor.GetSelectionCharFormat(cf);
        if (editor.IsObjectAt(i)) out.push_back({true, 0, 0, L"", 0});
        else out.push_back({false, cf.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE), cf.crTextColor, cf.szFaceName, cf.yHeight});
    }
    return out;
}

LONG Length(CZqRichEdit& editor) {
    GETTEXTLENGTHEX count{GTL_DEFAULT, 1200};
    return static_cast<LONG>(editor.SendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&count), 0));
}

class ChatEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui = std::make_unique<CClientUi>();
        ASSERT_TRUE(ui->HasInstallFolder());
        gifview = std::make_unique<test::FakeGifviewRegistration>();
        TDemoPair pair = StartGlobalDemoPair(
            std::filesystem::temp_directory_path() / ("quillo-e2e-editor-" + std::to_string(::getpid())),
            [](CClientDriver& first) { first.context.GetGlobalConfiguration().featureFlags |= FeatureRichText; });
        ASSERT_EQ(pair.error, "");
        a = std::move(pair.a);
        b = std::move(pair.b);
    }
    void TearDown() override {
        g_output = nullptr;
        g_received.clear();
        input.reset();
        output.reset();
        pageA.reset();
        pageB.reset();
        b.reset();
        a.reset();
        if (gifview) {
            EXPECT_EQ(gifview->Held(), 0u);
        }
        gifview.reset();
        ui.reset();
    }

    std::unique_ptr<CClientUi> ui;
    std::unique_ptr<test::FakeGifviewRegistration> gifview;
    std::unique_ptr<CClientDriver> a, b;
    std::unique_ptr<test::ReflectingParent> pageA, pageB;
    std::unique_ptr<CZqRichEdit> input, output;
};

TEST_F(ChatEditorTest, MarkupTypedByAArrivesUnchangedAndBShowsItsRunsAndEmoticon) {
    pageA = std::make_unique<test::ReflectingParent>(RECT{0, 0, 400, 200});
    pageB = std::make_unique<test::ReflectingParent>(RECT{0, 220, 400, 520});
    input = std::make_unique<CZqRichEdit>();
    output = std::make_unique<CZqRichEdit>();
    RECT inputRect{10, 10, 390, 190}, outputRect{10, 10, 390, 290};
    ASSERT_TRUE(input->Create(pageA->hwnd, inputRect, kEditInput));
    ASSERT_TRUE(output->Create(pageB->hwnd, outputRect, kEditOutput));
    g_output = output.get();
    _ZqSessionEventHandlers table{};
    table.OnMessageReceived = OnMessage;
    ASSERT_EQ(ZqRegisterEventHandlers(b->agentId, table), ZQ_OK);

    // A types: bold red "你好", the emoticon of ":)", then a link in plain black.
    CHARFORMAT2W cf{};
    cf.cbSize = 116;
    cf.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD;
    wcscpy(cf.szFaceName, L"宋体");
    cf.yHeight = 200;
    cf.crTextColor = RGB(255, 0, 0);
    cf.dwEffects = CFE_BOLD;
    input->SetSelectionCharFormat(cf);
    input->ReplaceSel(L"你好", FALSE);
    TEmotionEntry smile;
    smile.strShortcut = L":)";
    ASSERT_TRUE(KeptEmotionTable() && KeptEmotionTable()->Lookup(smile));
    ASSERT_TRUE(input->InsertEmoticon(-1, smile.strImageName, L":)", false, false));
    input->SetSel(-1, -1);
    cf.crTextColor = 0;
    cf.dwEffects = 0;
    input->SetSelectionCharFormat(cf);
    input->ReplaceSel(L" www.example.com/a?b=1", FALSE);
    const std::wstring typed = input->GetTextWithShortcuts(0, -1);
    ASSERT_EQ(typed, L"你好:) www.example.com/a?b=1");
    const std::vector<TCharFormat> runs = Formats(*input, 0, Length(*input));
    ASSERT_EQ(runs.size(), typed.size() - 1);
    EXPECT_EQ(runs[0], (TCharFormat{false, CFE_BOLD, RGB(255, 0, 0), L"宋体", 200}));
    EXPECT_TRUE(runs[2].object);
    EXPECT_EQ(runs[4], (TCharFormat{false, 0, 0, L"宋体", 200}));
    std::wstring markup;
    ASSERT_TRUE(input->GetHtmlText(markup));

    const CContactPtr bob = a->Contacts().GetCollection().FindContactByUserId(L"100002");
    ASSERT_TRUE(bob);
    CConversationManager& conversations = a->Manager().GetConversationManager();
    const CImDialogPtr dialog = conversations.FindOrCreateConversation(bob->m_contactId)->GetFirstDialog();
    ASSERT_TRUE(dialog);
    ASSERT_EQ(ZqSendImMessage(a->agentId, dialog->dialogId, markup.c_str(), 1), ZQ_OK);
    ASSERT_TRUE(a->Pump([&] { return !g_received.empty(); }));
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0], markup) << "the markup arrives byte for byte";

    // B's output: the sender line, then the body with A's text, runs and shortcut; the link is a link.
    const LONG start = static_cast<LONG>(output->SendMessage(EM_LINEINDEX, 1, 0));
    ASSERT_GT(start, 0);
    EXPECT_EQ(output->GetTextWithShortcuts(start, Length(*output) - start), typed);
    EXPECT_EQ(Formats(*output, start, Length(*output)), runs);
    output->SetSel(start + 5, start + 6);
    CHARFORMAT2W link{};
    output->GetSelectionCharFormat(link);
    EXPECT_TRUE(link.dwEffects & CFE_LINK);
    EXPECT_EQ(output->GetImageCount(), 1u);
}

}  // namespace
}  // namespace quillo::e2e
