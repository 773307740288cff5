// The negotiation in a chat dialog against scripted peers: the exact QLP requests and answers of offer, accept,
// cancel and reconnect, the dispatch rules, the checks of who may act on a transfer, and the end of transfers
// with their dialog.

#include "tests/zqlib/biz/fileshare/FileShareFixture.h"
#include "tests/support/TextShape.h"

namespace quillo::test {
namespace {

using namespace zqbiz;

// The tests play the peer: they push handwritten O and IN requests onto the chat connection and
// compare what the manager sends back with the exact text. Results show up in three places: the
// requests and answers recorded by the chat peer, the signal log in transfers, and the notes in
// history->saved. Work goes on while Pump waits, so a test first waits for a visible effect and
// then checks the rest.
class FileShareNegotiationTest : public FileShareTest {
  protected:
    std::string Offer(int callId, const std::string& from, const std::string& body) {
        return ChatPeer::Request("O", "sip:916098834@qlp.example.cn",
                                 {"F: " + from, "I: " + std::to_string(callId), "Q: 7 O", "K: ShareContent"}, body);
    }
    // The default number 8 follows the offer's 7. A test that sends several of these on one dialog
    // passes its own higher numbers, such as 10 after 8, so that each request stays distinct.
    std::string Info(int callId, const std::string& from, const std::string& body, int cseq = 8) {
        return ChatPeer::Request("IN", "sip:916098834@qlp.example.cn",
                                 {"F: " + from, "I: " + std::to_string(callId), "Q: " + std::to_string(cseq) + " IN"},
                                 body);
    }
    // An answer's start line has the protocol name where a request has its method, so the lookup
    // by method finds answers too. The list covers the whole connection, so tests note its size
    // before they push something and look at what comes after.
    std::vector<std::string> Answers() const { return chat.Requests("QLP/4.0"); }
    // The id aa11 stands both on the root and on the file element, and later requests and queries
    // name the transfer by it. The name can be replaced to try one that contains path steps.
    std::string OfferBody(const std::string& modes, const std::string& name = "report.doc") {
        return "<share-content id=\"aa11\"><caps modes=\"" + modes + "\" max-size=\"4194303\" /><client outer-ip=\"\" "
               "inner-ip=\"10.0.0.9:9999;\" port=\"0\" /><fileinfo><transmit type=\"p2p\" session-id=\"QLPCLNTAB\" />"
               "<file name=\"" + name + "\" size=\"5000\" url=\"\" md5=\"00112233445566778899aabbccddeeff\" "
               "id=\"aa11\" /><preview-image>AAEC</preview-image></fileinfo></share-content>";
    }
    // The F header of a request from bob. The manager checks the sender against the conversation's
    // contact, so a cancel carrying another URI must have no effect on his transfer.
    const std::string bobUri = "sip:900002@qlp.example.cn;p=100002";
};

// Follows one offer from the request to its cleanup: the scripted refusal has to produce one
// signal, one cancel to the peer and one note, and leave no session behind.
TEST_F(FileShareNegotiationTest, OfferGoesOutWithItsHeadersAndARefusalEndsItOnce) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    // Scripted before the offer leaves, since the answer may be due as soon as the request
    // arrives.
    chat.Answer("O", "", 420);
    const auto path = WriteFile("hello.txt", "hello");
    // Read before the send, because sending takes the next number. If the dialog stands at 5 here,
    // the offer must carry "6 O".
    const int64_t cseqBefore = dialog->cseq;
    ASSERT_TRUE(Files().StartFileSending(Wide(path), kTransferId, L"", false, false, dialog));
    ASSERT_TRUE(Pump([&] { return chat.Count("O") == 1; }));
    const std::string offer = chat.Requests("O").at(0);
    EXPECT_EQ(ChatPeer::Header(offer, "T"), "sip:900002@qlp.example.cn;p=100002");
    EXPECT_EQ(ChatPeer::Header(offer, "K"), "ShareContent");
    EXPECT_EQ(ChatPeer::Header(offer, "I"), std::to_string(dialog->GetCallId()));
    // The dialog's next sequence number (a keep-alive may have taken later ones meanwhile).
    EXPECT_EQ(ChatPeer::Header(offer, "Q"), std::to_string(cseqBefore + 1) + " O");
    // The session id is new for each run, so it is checked for its shape first and then put into
    // the expected body, which lets the rest of the body be compared character by character.
    const std::string sessionId = Attr(ChatPeer::Body(offer), "session-id");
    EXPECT_TRUE(MatchesShape(sessionId, "QLPCLNT@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@")) << sessionId;
    EXPECT_EQ(ChatPeer::Body(offer),
              "<share-content id=\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\"><caps modes=\"block;relay;p2p;relayV2;scV2;"
              "p2pudpv4\" max-size=\"4194303\" /><client outer-ip=\"\" inner-ip=\"10.0.0.7:9999;\" port=\"0\" />"
              "<fileinfo><transmit type=\"p2p\" session-id=\"" + sessionId + "\" /><file name=\"hello.txt\" "
              "size=\"5\" url=\"\" md5=\"dc55c0f7ba79c82d13b75973d9871544\" "
              "id=\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\" /></fileinfo></share-content>");
    // The 420 fails the transfer with reason 7, tells the peer and notes it once.
    ASSERT_TRUE(Pump([&] { return chat.Count("IN") == 1; }));
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].state, TransferFailed);
    // A 420 is reported as a refusal. The 486 in the next test also fails the transfer, but with
    // no reason.
    EXPECT_EQ(transfers[0].reason, FileReasonRefused);
    EXPECT_EQ(transfers[0].dialogId, dialog->dialogId);
    EXPECT_EQ(transfers[0].contactId, bob->m_contactId);
    EXPECT_EQ(ChatPeer::Body(chat.Requests("IN").at(0)),
              "<share-content action=\"cancel\"><file id=\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\" url=\"\" "
              "reason=\"cancel\" /></share-content>");
    // An assertion that stops the test, since the lines below index the first note.
    ASSERT_EQ(history->saved.size(), 1u);
    // The note keeps its {0} placeholder unfilled; the file it speaks of is given by the path in
    // extension.
    EXPECT_EQ(history->saved[0]->text, L"{0}发送失败");
    EXPECT_EQ(history->saved[0]->kind, 16);
    EXPECT_EQ(history->saved[0]->extension, Wide(path));
    EXPECT_EQ(history->saved[0]->messageId.size(), 32u);
    uint64_t done = 0;
    // The session is gone once the transfer has failed, so a progress query for its id finds
    // nothing.
    EXPECT_FALSE(Files().QueryFileTransferProgress(kTransferId, done));
}

// Two transfers that fail one right after the other may be noted within the same second, so an id
// made from the time alone could repeat. They use different transfer ids because a dialog refuses
// the same id twice.
TEST_F(FileShareNegotiationTest, NotesOfOneSecondKeepTheirOwnIds) {
    const CImDialogPtr dialog = EstablishWithBob();
    chat.Answer("O", "", 486);
    const auto path = WriteFile("a.txt", "a");
    ASSERT_TRUE(Files().StartFileSending(Wide(path), L"11111111-0000-0000-0000-000000000001", L"", false, false, dialog));
    ASSERT_TRUE(Files().StartFileSending(Wide(path), L"11111111-0000-0000-0000-000000000002", L"", false, false, dialog));
    ASSERT_TRUE(Pump([&] { return history->saved.size() == 2; }));
    EXPECT_NE(history->saved[0]->messageId, history->saved[1]->messageId);
    EXPECT_EQ(transfers.at(0).reason, FileReasonNone);
}

// Each refusal differs from a valid call in one argument, so that it can be put down to that
// argument: first the dialog, then the file, then the id.
TEST_F(FileShareNegotiationTest, StartRules) {
    const auto path = WriteFile("a.txt", "a");
    // No dialog and not to the own phone; a missing or empty file.
    EXPECT_FALSE(Files().StartFileSending(Wide(path), kTransferId, L"", false, false, nullptr));
    const CImDialogPtr dialog = EstablishWithBob();
    EXPECT_FALSE(Files().StartFileSending(Wide(folder / "missing"), kTransferId, L"", false, false, dialog));
    // WriteFile with no bytes creates a file of size 0, which is refused just as a missing one is.
    EXPECT_FALSE(Files().StartFileSending(Wide(WriteFile("empty", "")), kTransferId, L"", false, false, dialog));
    // The same id twice in one dialog.
    ASSERT_TRUE(Files().StartFileSending(Wide(path), kTransferId, L"", false, false, dialog));
    // The second start must fail without disturbing the first: the query below still finds the
    // running transfer.
    EXPECT_FALSE(Files().StartFileSending(Wide(path), kTransferId, L"", false, false, dialog));
    TFileTransferInfo info;
    ASSERT_TRUE(Files().QueryFileTransferInfo(kTransferId, info));
    // 1 is the sending side; the receiver test below sees 2 for an offer that came in.
    EXPECT_EQ(info.direction, 1);
    EXPECT_EQ(info.dialogId, dialog->dialogId);
    EXPECT_EQ(info.fileName, L"a.txt");
    EXPECT_EQ(info.size, 1u);
    EXPECT_TRUE(info.preview.empty());
}

// A send on a dialog that is still being set up is accepted and held. Closing the conversation
// must then end it with a signal, or the user would wait for a transfer that can no longer start.
TEST_F(FileShareNegotiationTest, HeldOfferFailsWhenItsDialogNeverBecomesReady) {
    main.Silence("S", "StartChat");  // the chat stays being set up
    const CImConversationPtr conversation = Conversations().FindOrCreateConversation(bob->m_contactId);
    const CImDialogPtr dialog = conversation->GetFirstDialog();
    ASSERT_EQ(dialog->status, DialogSettingUp);
    // Returns true although nothing can be sent yet, so success here means that the send was taken
    // on, not that an offer went out.
    ASSERT_TRUE(Files().StartFileSending(Wide(WriteFile("a.txt", "a")), kTransferId, L"", false, false, dialog));
    // The held send is checked before the close, so that the failure further down is known to come
    // from this list.
    EXPECT_EQ(FilesImpl().heldSends.size(), 1u);
    EXPECT_TRUE(transfers.empty());
    Conversations().CloseConversation(true, conversation);
    ASSERT_TRUE(Pump([&] { return !transfers.empty(); }));
    // The wait ends at the first signal; this makes sure that closing did not report the held send
    // twice.
    EXPECT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].state, TransferFailed);
    EXPECT_TRUE(FilesImpl().heldSends.empty());
    // Both connections are added up, so an offer that slipped out on either one makes the sum
    // differ from 0.
    EXPECT_EQ(chat.Count("O") + main.Count("O"), 0u);
}

TEST_F(FileShareNegotiationTest, ReceiverAnswersAcceptsWithItsAddressAndFallsBackToTheRelay) {
    // Both P2P paths off: no channel is tried and the connection timer gives up after 7 s.
    zqbiz::TFileShareSettings settings = zqbiz::GetFileShareSettings();
    settings.p2pWord = 0;
    zqbiz::SetFileShareSettings(settings);
    const CImDialogPtr dialog = EstablishWithBob();
    PushChat(Offer(dialog->GetCallId(), bobUri, OfferBody(zqsys::WideToUtf8(kOwnModes), "../../x")));
    // Waits for both the signal and the answer, because the test relies on neither coming first.
    ASSERT_TRUE(Pump([&] { return !transfers.empty() && !Answers().empty(); }));
    const std::string answer = Answers().back();
    EXPECT_EQ(StartLine(answer), "QLP/4.0 200 OK");
    // The answer repeats the offer's id and lists the modes, but inner-ip stays empty. The
    // receiver's own address is sent with the accept, after the user has agreed.
    EXPECT_EQ(ChatPeer::Body(answer),
              "<share-content id=\"aa11\"><caps modes=\"block;relay;p2p;relayV2;scV2;p2pudpv4\" max-size=\"4194303\" />"
              "<client outer-ip=\"\" inner-ip=\"\" port=\"0\" /></share-content>");
    EXPECT_EQ(transfers.at(0).state, TransferOffered);
    EXPECT_EQ(transfers.at(0).contactId, bob->m_contactId);
    TFileTransferInfo info;
    ASSERT_TRUE(Files().QueryFileTransferInfo(L"aa11", info));
    EXPECT_EQ(info.direction, 2);
    EXPECT_EQ(info.fileName, L"x");  // the peer's path is not ours to follow
    // The length 3 is given because the first byte is zero: built from the bare literal, the
    // string would end before it and be empty.
    EXPECT_EQ(info.preview, std::string("\x00\x01\x02", 3));

    // Calls the implementation directly, with the id from the offer and the full path where the
    // finished file is to go.
    FilesImpl().AcceptFileReceiving(Wide(folder / "x"), L"aa11", true);
    ASSERT_TRUE(Pump([&] { return chat.Count("IN") == 1; }));
    const std::string accept = chat.Requests("IN").at(0);
    EXPECT_EQ(ChatPeer::Header(accept, "I"), std::to_string(dialog->GetCallId()));
    EXPECT_EQ(ChatPeer::Header(accept, "T"), "");  // the chat session is ready
    EXPECT_EQ(ChatPeer::Body(accept),
              "<share-content action=\"accept\"><file id=\"aa11\" /><client prefer-types=\"330000\" "
              "inner-ip=\"0A000007\" outer-ip=\"0.0.0.0\" net-type=\"7\" udp-inner-port=\"0\" udp-outer-port=\"0\" "
              "tcp-port=\"0\" /></share-content>");
    // The temporary file exists from the accept on, before any data has arrived. It takes the
    // chosen name plus .tmp.
    EXPECT_TRUE(std::filesystem::exists(folder / "x.tmp"));

    // No channel connects: 7 s later the receiver asks the sender to go over the relay.
    AdvanceSeconds(9);
    // The accept was the first IN request, so the reconnect is the second. The clock has moved 9 s
    // in steps of one second, which is past the 7 s limit.
    ASSERT_TRUE(Pump([&] { return chat.Count("IN") == 2; }));
    EXPECT_EQ(ChatPeer::Body(chat.Requests("IN").at(1)),
              "<share-content action=\"reconnect\"><file id=\"aa11\" operate=\"p2ptorelay\" url=\"\" />"
              "</share-content>");
    // The transport may be removed or kept in its failed state; both are fine, as long as it is
    // not still trying.
    EXPECT_TRUE(FilesImpl().transports.empty() ||
                FilesImpl().transports.begin()->second->GetState() == TransportFailed);
}

TEST_F(FileShareNegotiationTest, OnlyThePeerOfTheConversationCancels) {
    const CImDialogPtr dialog = EstablishWithBob();
    PushChat(Offer(dialog->GetCallId(), bobUri, OfferBody(zqsys::WideToUtf8(kOwnModes))));
    ASSERT_TRUE(Pump([&] { return transfers.size() == 1; }));
    const std::string cancel = "<share-content action=\"cancel\"><file id=\"aa11\" url=\"\" reason=\"cancel\" />"
                               "</share-content>";
    // Another contact (carol) leaves the transfer alone.
    const size_t answers = Answers().size();
    // The stranger's cancel is answered as well. Waiting for that answer shows that the request
    // has been handled, so the unchanged signal count below means it was ignored, not that it is
    // still on its way.
    PushChat(Info(dialog->GetCallId(), "sip:900003@qlp.example.cn;p=100003", cancel));
    ASSERT_TRUE(Pump([&] { return Answers().size() >= answers + 1; }));
    EXPECT_EQ(transfers.size(), 1u);
    // Number 10 sets this request apart from carol's, which used the default 8.
    PushChat(Info(dialog->GetCallId(), bobUri, cancel, 10));
    ASSERT_TRUE(Pump([&] { return transfers.size() == 2; }));
    EXPECT_EQ(transfers[1].state, TransferCancelled);
    EXPECT_EQ(transfers[1].contactId, bob->m_contactId);
    // A cancel by the peer leaves a note on the receiving side, with bob as its sender. Closing
    // the dialog, tested further down, leaves none.
    ASSERT_EQ(history->saved.size(), 1u);
    EXPECT_EQ(history->saved[0]->text, L"{0}接收失败");
    EXPECT_EQ(history->saved[0]->sender, bob);
}

TEST_F(FileShareNegotiationTest, DispatchAnswersBrokenAndForeignBodiesCleanly) {
    const CImDialogPtr dialog = EstablishWithBob();
    const int call = dialog->GetCallId();
    // An accept that names no known transfer, or no file at all, is answered with the default
    // client body; the other cases get an empty 200. In the first case the id attribute comes
    // before action="accept" and the body is empty, so that request was not taken as an accept.
    struct Case {
        const char* name;
        std::string message;
        std::string answerBody;  // the answer's body; "" for an empty 200
    };
    // Each request is answered once, by the file-share manager.
    const std::vector<Case> cases = {
        {"first attribute decides", Info(call, bobUri, "<share-content id=\"a\" action=\"accept\"><file id=\"a\" />"
                                                       "</share-content>", 20), ""},
        {"accept of an unknown transfer", Info(call, bobUri, "<share-content action=\"accept\"><file id=\"zz\" />"
                                                             "</share-content>", 21),
         zqsys::WideToUtf8(kDefaultClientBody)},
        {"accept without file", Info(call, bobUri, "<share-content action=\"accept\" />", 22),
         zqsys::WideToUtf8(kDefaultClientBody)},
        {"complete without file", Info(call, bobUri, "<share-content action=\"complete\" />", 23), ""},
        {"unknown action", Info(call, bobUri, "<share-content action=\"dance\" />", 24), ""},
        {"a relay's ready report without a transport", Info(call, bobUri, "<share-content action=\"ready\" />", 25),
         ""},
        {"server request of another kind", Info(call, bobUri, "<action type=\"x\" method=\"request\" />", 26), ""},
    };
    const size_t first = Answers().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size before the push is also the index of the answer to come: with 4 answers so far,
        // the new one is at(4).
        const size_t before = Answers().size();
        PushChat(c.message);
        ASSERT_TRUE(Pump([&] { return Answers().size() > before; }));
        EXPECT_EQ(ChatPeer::Body(Answers().at(before)), c.answerBody);
        // The sequence numbers run from 20 to 26, so an equal Q header proves that this answer
        // belongs to this request and not to an earlier case.
        EXPECT_EQ(ChatPeer::Header(Answers().at(before), "Q"), ChatPeer::Header(c.message, "Q"));
    }
    // An offer that cannot be read gets the capability answer with a fresh id and no session.
    const size_t before = Answers().size();
    // The size "x" is not a number, which is enough to make the offer unreadable.
    PushChat(Offer(call, bobUri, "<share-content id=\"b\"><fileinfo><file size=\"x\" /></fileinfo></share-content>"));
    ASSERT_TRUE(Pump([&] { return Answers().size() > before; }));
    const std::string body = ChatPeer::Body(Answers().at(before));
    // This answer lists four modes, without the scV2 and p2pudpv4 that a readable offer gets. The
    // % places stand for the new id, which is not the offer's "b".
    EXPECT_TRUE(MatchesShape(body, "<share-content id=\"%%%%%%%%-%%%%-%%%%-%%%%-%%%%%%%%%%%%\"><caps modes=\"block;"
                                   "relay;p2p;relayV2\" max-size=\"4194303\" /><client outer-ip=\"\" inner-ip=\"\" "
                                   "port=\"0\" /></share-content>"))
        << body;
    EXPECT_TRUE(FilesImpl().sessions.empty());
    EXPECT_TRUE(transfers.empty());
    Settle();
    // Seven cases and the unreadable offer make first + 8. Settle comes before so that a late
    // second answer to one of them would be counted.
    EXPECT_EQ(Answers().size(), first + cases.size() + 1);
}

TEST_F(FileShareNegotiationTest, ClosingTheDialogCancelsItsTransfersWithoutNotes) {
    const CImDialogPtr dialog = EstablishWithBob();
    PushChat(Offer(dialog->GetCallId(), bobUri, OfferBody(zqsys::WideToUtf8(kOwnModes))));
    ASSERT_TRUE(Pump([&] { return transfers.size() == 1; }));
    EXPECT_TRUE(Impl().KeepAliveQualifies(*dialog));  // a transfer keeps the one-to-one chat alive
    const size_t infos = chat.Count("IN");
    Conversations().CloseConversation(true, dialog->GetConversation());
    // The first signal was the offer, so the second one has to come from the close.
    ASSERT_TRUE(Pump([&] { return transfers.size() == 2; }));
    EXPECT_EQ(transfers[1].state, TransferCancelled);
    EXPECT_TRUE(FilesImpl().sessions.empty());
    // The end of the dialog is reported by the signal alone; a cancel sent by the peer would have
    // left a note.
    EXPECT_TRUE(history->saved.empty());
    EXPECT_FALSE(Impl().KeepAliveQualifies(*dialog));
    EXPECT_GE(chat.Count("IN") + main.Count("IN"), infos);
}

}  // namespace
}  // namespace quillo::test
