// The file-transfer entries of a chat output with fake transfer items: the exact texts and link ranges of offers and
// sent files, the Alt keys as the page hands them on, clicks and the double click, states reported from inside an
// item's call, two offers side by side, and items that are gone while their entries are shown. Grabs with the box
// font show an offer, the accepted offer and the completed one.
#include <GifviewCtl.h>
#include <qwin32ui.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeFileTransferItem.h"
#include "Images.h"
#include "PaxUiTest.h"
#include "RichEdit/FileShareImage.h"
#include "RichEdit/ZqRichEdit.h"
#include "tests/support/InputScript.h"
#include "tests/support/ReflectingParent.h"

namespace quillo::test {
namespace {

using Log = std::vector<std::string>;

// Follows the file entries of one chat output from the offer to its end. A key, click or double
// click on the output leads to a call on a fake item, which writes that call to a shared log and
// may report a new state back into the output while the call is still running. Tests then compare
// the log taken by Take with the text and links now shown. The items belong to the test and the
// output does not keep them alive, so a test has to hold on to an item for as long as its entry
// should work.
class PaxFileEntries : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        CoInitialize(nullptr);
        ASSERT_EQ(DllRegisterServer(), S_OK);
        CreateImages();
        parent = std::make_unique<ReflectingParent>(RECT{40, 40, 440, 440});
        // The page hands the file actions of the Alt keys to its output, as the chat window does.
        parent->onNotification = [this](const std::string& line) {
            const std::string prefix = "11026 8208 ";
            // What follows the prefix is the number of the action. The parent exists before the
            // output, and one test replaces the output, so the notification may find none.
            if (line.rfind(prefix, 0) == 0 && output) output->OnFileLinkCommand(std::stoi(line.substr(prefix.size())));
        };
        output = std::make_unique<CZqRichEdit>();
        RECT rect{10, 10, 390, 390};
        ASSERT_TRUE(output->Create(parent->hwnd, rect, kEditOutput));
        log = std::make_shared<Log>();
    }
    // The output goes before its parent, and both go before the images they draw with and before
    // COM, which the picture control needs.
    void TearDown() override {
        output.reset();
        parent.reset();
        DestroyImages();
        CoUninitialize();
        PaxUi::TearDown();
    }

    // All items write to the same log, so it shows the order of calls across items and not only
    // within one.
    std::shared_ptr<FakeFileTransferItem> Item(const std::string& name, bool sending) {
        return std::make_shared<FakeFileTransferItem>(name, sending, log);
    }
    static std::unique_ptr<CFileShareImage> Card(const std::wstring& name) {
        auto card = std::make_unique<CFileShareImage>();
        TFileDescription description;
        description.path = name;
        description.size = 2048;
        EXPECT_TRUE(card->Create(description));
        return card;
    }
    // An item that reports what a real one reports from inside its calls: Receive the acceptance, CancelTransfer
    // the cancellation.
    void ReportsLikeARealItem(const std::shared_ptr<FakeFileTransferItem>& item, const std::wstring& file) {
        // The item owns this function, so a strong pointer in it would keep the item alive for
        // good and the tests of vanished items could not work.
        std::weak_ptr<FakeFileTransferItem> weak = item;
        item->onCall = [this, weak, file](const std::string& call) {
            auto self = weak.lock();
            if (!self) return;
            // The direction is 0 for a file being sent and 1 for one being received.
            const int direction = self->sending ? 0 : 1;
            // The output is changed here while it is still inside the call that it made on the
            // item, so its own lists may change under it before that call returns.
            if (call == "Receive") output->AppendFileTransferItem(file, self, direction, 3, 0);
            if (call == "CancelTransfer") output->AppendFileTransferItem(file, self, direction, 0, 0);
        };
    }
    std::shared_ptr<FakeFileTransferItem> Offer(const std::string& name, const std::wstring& file,
                                                const std::wstring& sender = L"张三") {
        auto item = Item(name, false);
        // Done before the entry is shown, so that the first key or click already gets its report.
        ReportsLikeARealItem(item, file);
        EXPECT_TRUE(output->AppendSendFileItem(Card(file), item, true, sender));
        return item;
    }
    std::shared_ptr<FakeFileTransferItem> Sent(const std::string& name, const std::wstring& file) {
        auto item = Item(name, true);
        ReportsLikeARealItem(item, file);
        EXPECT_TRUE(output->AppendSendFileItem(Card(file), item, false, L"我"));
        return item;
    }

    // The text with "#" for each object and "\n" for each paragraph break.
    std::wstring Text() const {
        // A break and an object each count as one character here, and replacing them one for one
        // keeps it so. An index into the returned text is therefore also a position in the
        // control, which Find, ExpectLink and Click rely on.
        const int length = static_cast<int>(output->GetTextLengthEx());
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(output->GetTextRange(0, length, text.data())));
        for (wchar_t& c : text) {
            if (c == L'\xFFFC') c = L'#';
            if (c == L'\r') c = L'\n';
        }
        return text;
    }
    // The n-th (from 0) occurrence of the text.
    LONG Find(const std::wstring& what, int n = 0) const {
        const std::wstring text = Text();
        size_t at = text.find(what);
        while (n-- > 0 && at != std::wstring::npos) at = text.find(what, at + 1);
        return at == std::wstring::npos ? -1 : static_cast<LONG>(at);
    }
    // The link at the n-th occurrence of its text, with its range checked.
    void ExpectLink(const std::wstring& text, int n = 0) {
        const LONG at = Find(text, n);
        ASSERT_GE(at, 0) << "no " << testing::PrintToString(text);
        const CLink* link = output->Links().Find(at);
        ASSERT_TRUE(link) << "no link at " << at;
        EXPECT_EQ(link->text, text);
        // The end is exclusive, one past the last character of the link.
        EXPECT_EQ(link->end, at + static_cast<LONG>(text.size()));
    }
    // Sends the link notification for a released left button directly to the output, in the
    // reflected form, so no real mouse position is needed.
    void Click(const std::wstring& text, int n = 0) {
        const LONG at = Find(text, n);
        ENLINK link{};
        link.nmhdr.hwndFrom = *output;
        link.nmhdr.code = EN_LINK;
        link.msg = WM_LBUTTONUP;
        link.chrg = CHARRANGE{at, at + static_cast<LONG>(text.size())};
        output->SendMessage(OCM_NOTIFY, 0, reinterpret_cast<LPARAM>(&link));
    }
    // The key travels in a circle: the output notifies the parent, whose handler from SetUp calls
    // OnFileLinkCommand on the output again.
    void Alt(wchar_t key) { output->SendMessage(WM_SYSCHAR, key, 0); }
    // Empties the log as it returns it, so each check covers only the calls since the one before.
    Log Take() {
        Log out;
        out.swap(*log);
        return out;
    }

    std::unique_ptr<ReflectingParent> parent;
    std::unique_ptr<CZqRichEdit> output;
    std::shared_ptr<Log> log;
};

const std::wstring kOfferLinks = L"接收(ALT+A)另存为(ALT+T)拒绝(ALT+D)\n";

TEST_F(PaxFileEntries, AnOfferAndASentFileShowTheirSenderCardAndLinks) {
    auto offer = Offer("offer", L"a.txt");
    EXPECT_EQ(Text(), L"张三发送文件:\n\n#\n" + kOfferLinks);
    // The links cover the words alone; the key hints in brackets after them stay plain text.
    for (const wchar_t* link : {L"接收", L"另存为", L"拒绝"}) ExpectLink(link);
    EXPECT_EQ(output->Links().Count(), 3u);
    ASSERT_EQ(output->FileEntries().size(), 1u);
    // The sender line has seven characters and two breaks follow, so the card is at position 9 and
    // the key is 10.
    EXPECT_EQ(output->FileEntries().begin()->first, Find(L"#") + 1) << "keyed right after the card";
    ASSERT_EQ(output->FileActions().size(), 1u);
    EXPECT_EQ(output->FileActions()[0].receiving, 1);
    EXPECT_EQ(output->GetImageCount(), 1u);

    auto sent = Sent("sent", L"b.zip");
    EXPECT_EQ(Text(), L"张三发送文件:\n\n#\n" + kOfferLinks + L"\n我发送文件:\n\n#\n取消(ALT+C)\n");
    ExpectLink(L"取消");
    EXPECT_EQ(output->FileActions().size(), 2u);
    EXPECT_EQ(output->FileActions()[1].receiving, 0);

    // Without an item only the sender line is written and the card is dropped.
    const std::wstring before = Text();
    EXPECT_FALSE(output->AppendSendFileItem(Card(L"c.txt"), nullptr, true, L"李四"));
    EXPECT_EQ(Text(), before + L"\n李四发送文件:\n");
    EXPECT_EQ(output->FileActions().size(), 2u);
    // Still two pictures: the third card was handed over but never embedded.
    EXPECT_EQ(output->GetImageCount(), 2u);
    // Showing an entry by itself calls nothing on its item.
    EXPECT_TRUE(Take().empty());
}

TEST_F(PaxFileEntries, AltAAcceptsAnOfferWhoseCancelThenTakesAltD) {
    auto offer = Offer("offer", L"a.txt");
    // The item reports its acceptance from inside Receive, so by the time Alt returns the three
    // links have already been replaced by the single cancel.
    Alt('a');
    EXPECT_EQ(Take(), Log{"offer.Receive"});
    EXPECT_EQ(Text(), L"张三发送文件:\n\n#\n取消(ALT+D)\n");
    ExpectLink(L"取消");
    EXPECT_EQ(output->Links().Count(), 1u);
    EXPECT_TRUE(output->FileActions()[0].accepted);
    // The other case means the same key. The entry is still listed, but it is marked as accepted
    // and is passed over.
    Alt('A');
    EXPECT_TRUE(Take().empty()) << "accepted once";

    Alt('d');
    EXPECT_EQ(Take(), Log{"offer.CancelTransfer"});
    EXPECT_TRUE(output->FileActions().empty());
    EXPECT_EQ(output->Links().Count(), 0u);
    const std::wstring text = Text();
    // The 4 is the length of the searched piece, so this compares everything up to and including
    // the break after the card.
    EXPECT_EQ(text.substr(0, Find(L"\n\n#\n") + 4), L"张三发送文件:\n\n#\n");
    EXPECT_NE(text.find(L"\n#\n \n# a.txt已经被取消\n#\n "), std::wstring::npos) << testing::PrintToString(text);
    // The name and its notice in dark red.
    output->SetSel(Find(L"a.txt已经被取消"), Find(L"a.txt已经被取消") + 1);
    CHARFORMAT2W cf{};
    output->GetSelectionCharFormat(cf);
    // A COLORREF holds red in its lowest byte, so this is red 0xA3 with green and blue 0x15.
    EXPECT_EQ(cf.crTextColor, 0x1515A3u);
    Alt('d');
    Alt('c');
    EXPECT_TRUE(Take().empty());
}

TEST_F(PaxFileEntries, TwoOffersKeepTheirOwnLinksWhenTheFirstIsCancelled) {
    auto first = Offer("first", L"a.txt");
    auto second = Offer("second", L"b.txt", L"李四");
    Alt('a');
    Alt('t');
    EXPECT_EQ(Take(), (Log{"first.Receive", "first.SaveAs"})) << "save as takes the first, accepted or not";
    // The first offer is accepted by now, so the key goes on to the second, while "save as" below
    // still stops at the first.
    Alt('a');
    EXPECT_EQ(Take(), Log{"second.Receive"});
    Alt('t');
    EXPECT_EQ(Take(), Log{"first.SaveAs"});

    Click(L"取消");  // the first's
    EXPECT_EQ(Take(), Log{"first.CancelTransfer"});
    // Searched with its key hint, because the notice of the cancelled file also contains the bare
    // word.
    EXPECT_EQ(Find(L"取消(ALT+D)", 1), -1) << "one cancel left";
    ExpectLink(L"取消");
    Click(L"取消");
    EXPECT_EQ(Take(), Log{"second.CancelTransfer"});
    EXPECT_EQ(output->Links().Count(), 0u);

    // Before any acceptance, the second's links reach the second after the first's went.
    auto third = Offer("third", L"c.txt");
    auto fourth = Offer("fourth", L"d.txt");
    Alt('d');
    EXPECT_EQ(Take(), Log{"third.CancelTransfer"});
    // Find returns the first occurrence, and these can only be the fourth's, because the third's
    // links have gone. Their ranges must have moved along with the text removed and added before
    // them.
    for (const wchar_t* link : {L"接收", L"另存为", L"拒绝"}) ExpectLink(link);
    Click(L"另存为");
    Click(L"接收");
    EXPECT_EQ(Take(), (Log{"fourth.SaveAs", "fourth.Receive"}));
    const CLink* cancel = output->Links().Find(Find(L"取消(ALT+D)"));  // not the notice's "已经被取消"
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text, L"取消");
}

TEST_F(PaxFileEntries, KeysPickTheFirstFittingEntryAndNeverAcceptAFileBeingSent) {
    // Comes first in the list on purpose: each key meant for an offer has to pass over it.
    auto sent = Sent("sent", L"s.zip");
    auto offer = Offer("offer", L"r.zip");
    auto other = Offer("other", L"o.zip");
    output->OnFileLinkCommand(7);
    output->OnFileLinkCommand(4);
    EXPECT_TRUE(Take().empty()) << "no such action";
    Alt('A');
    Alt('a');
    Alt('a');
    // Three presses but two calls: after both offers are accepted the third press finds nothing,
    // and the file being sent is never tried.
    EXPECT_EQ(Take(), (Log{"offer.Receive", "other.Receive"}));
    Alt('t');
    EXPECT_EQ(Take(), Log{"offer.SaveAs"});
    Alt('D');
    Alt('d');
    Alt('d');
    // The third press again finds nothing, since the cancel of a file being sent answers to Alt+C.
    EXPECT_EQ(Take(), (Log{"offer.CancelTransfer", "other.CancelTransfer"}));
    Alt('t');
    EXPECT_TRUE(Take().empty()) << "a file being sent is not saved";
    auto late = Offer("late", L"l.zip");
    output->OnFileLinkCommand(0);  // the conversation declines: the first entry
    Alt('c');
    Alt('C');
    output->OnFileLinkCommand(0);
    // The first command 0 takes the sent file at the head of the list. Both Alt+C presses then
    // find no file being sent, and the second command 0 takes the offer that is left.
    EXPECT_EQ(Take(), (Log{"sent.CancelTransfer", "late.CancelTransfer"}));
    EXPECT_TRUE(output->FileActions().empty());
}

TEST_F(PaxFileEntries, CompletionAppendsItsNoticeAndTheOpenLinks) {
    auto offer = Offer("offer", L"a.txt");
    Alt('a');
    const LONG key = output->FileEntries().begin()->first;
    // States 5 and 2 leave the text, the links and the entry as they were.
    output->AppendFileTransferItem(L"a.txt", offer, 1, 5, 0);
    output->AppendFileTransferItem(L"a.txt", offer, 1, 2, 0);
    EXPECT_EQ(Text(), L"张三发送文件:\n\n#\n取消(ALT+D)\n") << "failures show on the card only";
    output->AppendFileTransferItem(L"a.txt", offer, 1, 4, 0);
    EXPECT_EQ(Text(), L"张三发送文件:\n\n#\n\n\n#\n # a.txt传送完毕\n#\n 打开文件   打开文件所在目录\n#\n ");
    EXPECT_TRUE(output->FileActions().empty());
    ExpectLink(L"打开文件");
    ExpectLink(L"打开文件所在目录");
    Click(L"打开文件");
    Click(L"打开文件所在目录");
    // The key is the position right after the card, so this range selects the card itself, and the
    // next one the character behind it.
    output->SetSel(key - 1, key);
    output->SendMessage(WM_LBUTTONDBLCLK, 0, 0);
    output->SetSel(key, key + 1);
    output->SendMessage(WM_LBUTTONDBLCLK, 0, 0);  // not the card's place
    // Four calls: the acceptance, the two clicked links and the double click on the card. The
    // second double click adds none.
    EXPECT_EQ(Take(), (Log{"offer.Receive", "offer.OpenReceivedFile", "offer.OpenFileFolder",
                           "offer.OpenReceivedFile"}));
    // A later state of an item whose links are gone changes nothing.
    const std::wstring done = Text();
    output->AppendFileTransferItem(L"a.txt", offer, 1, 0, 0);
    output->AppendFileTransferItem(L"a.txt", offer, 1, 3, 0);
    EXPECT_NE(Text(), done) << "the open links went with the cancel";
    output->AppendFileTransferItem(L"a.txt", nullptr, 1, 4, 0);

    // The last argument chooses the notice of a completed sent file: 0 says that it was delivered,
    // 1 that it was uploaded and waits for its receiver.
    for (int extra : {0, 1}) {
        auto sent = Sent("sent", L"s.zip");
        const LONG before = Find(L"取消(ALT+C)");
        ASSERT_GE(before, 0);
        output->AppendFileTransferItem(L"s.zip", sent, 0, 3, 0);
        EXPECT_GE(Find(L"取消(ALT+C)"), 0) << "the peer's acceptance leaves a sent file's cancel";
        output->AppendFileTransferItem(L"s.zip", sent, 0, 4, extra);
        // The cancel of the first round is gone here, so the search in the second round can only
        // find the new entry's.
        EXPECT_EQ(Find(L"取消(ALT+C)"), -1);
        const std::wstring tail = extra ? L"\n#\n # s.zip已经上传到服务器，正在等待用户接收\n#\n " : L"\n#\n # s.zip传送完毕\n#\n ";
        // Only the end is compared, because the entries of the earlier steps are still in the text
        // above it.
        EXPECT_TRUE(Text().ends_with(tail)) << testing::PrintToString(Text());
    }
}

TEST_F(PaxFileEntries, AnItemGoneWhileShownIsNeverReached) {
    auto offer = Offer("offer", L"a.txt");
    auto sent = Sent("sent", L"b.txt");
    // Taken while the entry is still listed, for the double click after the items are gone. The
    // loop variable of the same name hides it only inside the loop.
    const LONG key = output->FileEntries().begin()->first;
    const std::wstring text = Text();
    offer.reset();
    sent.reset();
    for (wchar_t key : {L'a', L't', L'd', L'c'}) Alt(key);
    output->OnFileLinkCommand(0);
    for (const wchar_t* link : {L"接收", L"另存为", L"拒绝", L"取消"}) Click(link);
    output->SetSel(key - 1, key);
    output->SendMessage(WM_LBUTTONDBLCLK, 0, 0);
    EXPECT_TRUE(Take().empty());
    // The entries of vanished items are dropped from the list, while the text they left behind
    // stays unchanged.
    EXPECT_TRUE(output->FileActions().empty());
    EXPECT_EQ(Text(), text);

    // An item that dies inside its own call: the call finishes and the entry is gone.
    auto dying = Offer("dying", L"c.txt");
    std::weak_ptr<FakeFileTransferItem> watch = dying;
    // Drops the last strong pointer from inside the item's own call, so the output must hold the
    // item itself until CancelTransfer has returned.
    dying->onCall = [&](const std::string&) { dying.reset(); };
    Alt('d');
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Take(), Log{"dying.CancelTransfer"});
    Alt('a');
    EXPECT_TRUE(Take().empty());
}

// The editor as its page shows it, painted again until two grabs agree.
QImage Shot(HWND page, HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    // Two points, because the rectangle is converted as its two corners.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    QImage last;
    for (int attempt = 0; attempt < 50; ++attempt) {
        RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        InputScript::Pump();
        QImage image;
        EXPECT_TRUE(qwin32::GrabWindow(page, &image));
        // RGB32 ignores alpha, so only visible colours decide whether two grabs are equal.
        image = image.copy(r.left, r.top, r.right - r.left, r.bottom - r.top).convertToFormat(QImage::Format_RGB32);
        if (attempt > 0 && image == last) break;
        last = image;
    }
    return last;
}

TEST_F(PaxFileEntries, GrabsOfAnOfferTheAcceptedOfferAndTheCompletedOne) {
    UseBoxFont();
    // The output from SetUp was created before the box font was chosen, so it is destroyed and a
    // new one is made in the same place.
    output.reset();
    output = std::make_unique<CZqRichEdit>();
    RECT rect{10, 10, 390, 390};
    ASSERT_TRUE(output->Create(parent->hwnd, rect, kEditOutput));
    auto card = Card(L"report.txt");
    // The output takes over the card below; this plain pointer stays usable only while the output
    // keeps the card.
    CFileShareImage* shown = card.get();
    auto offer = Item("offer", false);
    ReportsLikeARealItem(offer, L"report.txt");
    ASSERT_TRUE(output->AppendSendFileItem(std::move(card), offer, true, L"张三"));
    ExpectMatchesReference(Shot(parent->hwnd, *output), "file_entry_offer");
    Alt('a');
    const QImage accepted = Shot(parent->hwnd, *output);
    ExpectMatchesReference(accepted, "file_entry_accepted");
    // Progress shows on the card in the output.
    shown->UpdateProgress(1024, 1024, 2048);
    const QImage progress = Shot(parent->hwnd, *output);
    EXPECT_NE(progress, accepted);
    // The card and the entry are told of the completion separately: the first call changes the
    // picture, the second the text and links around it.
    shown->SetState(4);
    output->AppendFileTransferItem(L"report.txt", offer, 1, 4, 0);
    ExpectMatchesReference(Shot(parent->hwnd, *output), "file_entry_completed");
}

}  // namespace
}  // namespace quillo::test
