// File-transfer exports on the file-share tests' agent (scripted main connection and chat server): the codes of
// every argument, id and unknown-agent case with nothing sent, the new id and the description of a file sent with
// a preview, an offered file through slot 20 and its acceptance (once), descriptions that own their texts after
// the transfer is gone, sizes above 4 GiB, the progress query and a file to the own phone that reaches slot 21
// only.
#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ChatPeer.h"
#include "tests/support/ManualQlpClock.h"
#include "tests/zqlib/api/AgentRoundTrip.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/zqlib.h"

namespace {

using namespace zqbiz;
using quillo::test::AgentHarness;
using quillo::test::ChatPeer;

// Calls the exported file-transfer functions as a C host would and checks them from three sides:
// the returned code, the requests a chat peer inside the test has recorded, and the events the two
// handlers have stored. The handlers append to two global lists, which SetUp empties before it
// builds the peer, the settings and the agent and registers the handlers. A test that needs a
// dialog first lets bob enter a chat, then calls an export and pumps until the expected request or
// event is there. Checks that something was not sent settle the agent first, because sending goes
// on after an export has returned.
struct TSlot20 {
    // Own copy of the id, which stays readable after the pointer in args has been cleared.
    std::wstring id;
    _ZqFileTransferArgs args;
};
std::vector<TSlot20> g_slot20;
std::vector<TSlot20> g_slot21;

void OnFileTransfer(int32_t, _ZqFileTransferArgs args) {
    // A null id is stored as empty text, since building a wstring from a null pointer is
    // undefined.
    g_slot20.push_back({args.transferId != nullptr ? args.transferId : L"", args});
    g_slot20.back().args.transferId = nullptr;  // valid during the call only
}
void OnFileToPhone(int32_t, _ZqFileToPhoneArgs args) {
    // A phone event has no dialog or contact, so both stay 0; its kind is stored in the state
    // field, which is where the tests read it back.
    g_slot21.push_back({args.transferId != nullptr ? args.transferId : L"", {nullptr, 0, 0, args.kind, args.value}});
}

// A signed-in harness agent of the exports (the process's own context) whose chats run on a chat-server peer,
// with bob as an online buddy, the file-share settings of a test and a private folder for files.
class ZqFileTransferExports : public ::testing::Test {
  protected:
    // The order matters: the peer must listen before its port can be written into the StartChat
    // answer, and the settings are in place before the agent is built.
    void SetUp() override {
        g_slot20.clear();
        g_slot21.clear();
        chat.ChatServerMode();
        chat.peer.Start();
        // Sends the chat connection to the local peer; Port() is read here, after Start().
        main.Answer("S", "StartChat", 200,
                    {"A: CS address=\"127.0.0.1:" + std::to_string(chat.peer.Port()) + "\",credential=\"c1\""});
        main.Answer("I", "*", 200, {"K: text/plain"}, " s=session m=message ");
        main.Answer("M", "*", 200);
        main.Answer("S", "", 200);
        TFileShareSettings settings;
        // A fixed address list keeps the tests independent of the network interfaces of the
        // machine they run on.
        settings.localAddresses = [] { return std::vector<std::wstring>{L"10.0.0.7"}; };
        SetFileShareSettings(settings);
        // The exports get nothing but an integer id, so the agent has to live in the global
        // context, where they look it up.
        agent = std::make_unique<AgentHarness>(GetGlobalContext(), main.Script());
        agent->Manager().GetLoginManager().SetLoginState(LoginStateSignedIn);
        bob = std::make_shared<CContact>();
        bob->SetUri(std::wstring(L"sip:900002@qlp.example.cn;p=100002"));
        bob->m_kind = CContact::KindBuddy;
        bob->m_relationStatus = 1;
        bob->SetBasicPresence(400);
        agent->Manager().GetContactManager().GetCollection().AddContact(bob);
        folder = agent->dataFolder / "files";
        std::filesystem::create_directories(folder);
        // Value-initialised, so every handler that is not set below is null.
        _ZqSessionEventHandlers table{};
        table.OnFileTransfer = OnFileTransfer;
        table.OnFileToPhone = OnFileToPhone;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // handlers.
        ASSERT_EQ(ZqRegisterEventHandlers(agent->id, table), 0);
    }
    // The agent goes first, while the peers it is connected to and the settings it was built with
    // still exist.
    void TearDown() override {
        agent.reset();
        ResetFileShareSettings();
    }

    int32_t Id() const { return agent->id; }
    bool Pump(const std::function<bool()>& done, int ms = quillo::test::kEventWaitMs) { return agent->Pump(done, ms); }
    // Two round trips let work that earlier calls have started get through before a test counts
    // requests; without them a late request would be missed and a "nothing sent" check would pass
    // too early.
    void Settle() {
        for (int i = 0; i < 2; ++i) quillo::test::RoundTrip(*agent);
    }
    CFileShareManagerImpl& FilesImpl() { return *agent->Manager().GetFileShareManager().GetImpl(); }
    std::wstring WriteFile(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = folder / name;
        // The temporary stream is closed at the end of this statement, so the file is completely
        // written when the path is returned; binary mode keeps its size equal to the length of
        // bytes.
        std::ofstream(path, std::ios::binary) << bytes;
        return zqsys::Utf8ToWide(path.string());
    }

    // A chat with bob on the chat server, bob entered: its dialog.
    CImDialogPtr EstablishWithBob() {
        const int32_t contacts[] = {bob->m_contactId};
        // Opening the conversation starts the invitation; the dialog counts as established only
        // after the peer has reported bob as entered, so the steps below wait for one another.
        const int32_t conversation = ZqOpenConversation(Id(), 1, contacts);
        EXPECT_TRUE(Pump([&] { return chat.Count("S", "InviteBuddy") >= 1; }));
        const std::string entered = "<events><event type=\"USERENTERED\"><member uri=\"sip:900002@qlp.example.cn;"
                                    "p=100002\"/></event></events>";
        EXPECT_TRUE(chat.peer.Push(ChatPeer::Request("N", "sip:916098834@qlp.example.cn",
                                                     {"F: sip:chat", "I: 1", "Q: 1 N", "N: conversation"}, entered)));
        // Looked up through the conversation's current dialog, because ZqOpenConversation returns
        // the conversation's id and not the dialog's.
        const CImDialogPtr dialog =
            agent->Manager().GetConversationManager().FindDialogById(ZqQueryCurrentDialog(Id(), conversation));
        // The && keeps a null dialog from being dereferenced while pumping. The check is not
        // fatal, so callers test the returned pointer themselves.
        EXPECT_TRUE(dialog && Pump([&] { return dialog->status == DialogEstablished; }));
        return dialog;
    }

    // Builds bob's offer of movie.mkv as the chat server would deliver it. The call id must be the
    // dialog's own for the offer to belong to that dialog, and size is passed as text so that a
    // test can go beyond 32 bits.
    std::string Offer(int callId, const std::string& size) {
        const std::string body =
            "<share-content id=\"aa11\"><caps modes=\"block;relay;p2p;relayV2;scV2;p2pudpv4\" max-size=\"4194303\" />"
            "<client outer-ip=\"\" inner-ip=\"10.0.0.9:9999;\" port=\"0\" /><fileinfo><transmit type=\"p2p\" "
            "session-id=\"QLPCLNTAB\" /><file name=\"movie.mkv\" size=\"" + size + "\" url=\"\" "
            "md5=\"00112233445566778899aabbccddeeff\" id=\"aa11\" /><preview-image>AAEC</preview-image></fileinfo>"
            "</share-content>";
        return ChatPeer::Request("O", "sip:916098834@qlp.example.cn",
                                 {"F: sip:900002@qlp.example.cn;p=100002", "I: " + std::to_string(callId), "Q: 7 O",
                                  "K: ShareContent"},
                                 body);
    }
    // A fatal assertion needs a void function and leaves only this helper, not the calling test.
    void PushChat(const std::string& bytes) { ASSERT_TRUE(chat.peer.Push(bytes)); }

    // Declared first, so it is built before the peers and the agent and destroyed after them.
    quillo::test::ManualQlpClock clock;
    ChatPeer main;
    ChatPeer chat;
    // Held by pointer so that SetUp can build it after the peers are scripted and TearDown can end
    // it before they go.
    std::unique_ptr<AgentHarness> agent;
    CContactPtr bob;
    std::filesystem::path folder;
};

// Accepts 36 characters in groups of 8-4-4-4-12, with hyphens at 8, 13, 18 and 23 and lower-case
// hex digits elsewhere; an upper-case digit is refused.
bool IsTransferId(const std::wstring& id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? id[i] != L'-' : !(std::iswdigit(id[i]) || (id[i] >= L'a' && id[i] <= L'f'))) return false;
    }
    return true;
}

TEST_F(ZqFileTransferExports, EveryRefusalSendsNothing) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    const std::wstring path = WriteFile("a.txt", "abc");
    const wchar_t* id = nullptr;
    // Baseline taken once the chat stands, since setting it up may already have brought messages
    // of this kind; the end of the test expects the same number.
    const size_t answers = chat.Requests("QLP/4.0").size();
    struct Case {
        const char* name;
        int32_t result;
        int32_t expected;
    };
    // The calls run while this array is being built, in the order written, and the results are
    // compared afterwards. An unknown agent gives -2 even when the other arguments are bad too, as
    // in the first case; a null or empty argument gives -5, and a well-formed one that names
    // nothing gives -1. Cancelling an id that names nothing counts as done and gives 0.
    const Case cases[] = {
        {"send, unknown agent", ZqStartFileSending(99, 0, nullptr, 0, 0, nullptr, nullptr), -2},
        {"send, dialog 0", ZqStartFileSending(Id(), 0, path.c_str(), 0, 0, nullptr, &id), -5},
        {"send, no out pointer", ZqStartFileSending(Id(), dialog->dialogId, path.c_str(), 0, 0, nullptr, nullptr), -5},
        {"send, null path", ZqStartFileSending(Id(), dialog->dialogId, nullptr, 0, 0, nullptr, &id), -5},
        {"send, empty path", ZqStartFileSending(Id(), dialog->dialogId, L"", 0, 0, nullptr, &id), -5},
        {"send, a dialog naming none", ZqStartFileSending(Id(), 0x7fff, path.c_str(), 0, 0, nullptr, &id), -1},
        {"send, a missing file", ZqStartFileSending(Id(), dialog->dialogId, L"/nonexistent/x", 0, 0, nullptr, &id), -1},
        {"phone, unknown agent", ZqStartFileToMyPhone(99, nullptr, nullptr), -2},
        {"phone, no out pointer", ZqStartFileToMyPhone(Id(), path.c_str(), nullptr), -5},
        {"phone, empty path", ZqStartFileToMyPhone(Id(), L"", &id), -5},
        {"accept, unknown agent", ZqAcceptFileReceiving(99, nullptr, nullptr, 0), -2},
        {"accept, null id", ZqAcceptFileReceiving(Id(), nullptr, L"/tmp/x", 0), -5},
        {"accept, empty id", ZqAcceptFileReceiving(Id(), L"", L"/tmp/x", 0), -5},
        {"accept, an id naming no offer", ZqAcceptFileReceiving(Id(), L"no-such-transfer", L"/tmp/x", 0), -1},
        {"cancel, unknown agent", ZqCancelFileTransfer(99, L"x"), -2},
        {"cancel, null id", ZqCancelFileTransfer(Id(), nullptr), -5},
        {"cancel, empty id", ZqCancelFileToMyPhone(Id(), L""), -5},
        {"cancel, an id naming none", ZqCancelFileTransfer(Id(), L"no-such-transfer"), 0},
        {"cancel to phone, an id naming none", ZqCancelFileToMyPhone(Id(), L"no-such-transfer"), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
    // The refused calls shared this out pointer, so it shows that none of them wrote to it.
    EXPECT_EQ(id, nullptr);
    EXPECT_EQ(ZqQueryFileTransferInfo(99, L"x"), nullptr);
    EXPECT_EQ(ZqQueryFileTransferInfo(Id(), nullptr), nullptr);
    EXPECT_EQ(ZqQueryFileTransferInfo(Id(), L""), nullptr);
    EXPECT_EQ(ZqQueryFileTransferInfo(Id(), L"no-such-transfer"), nullptr);
    EXPECT_EQ(ZqQueryFileTransferProgress(99, L"x"), 0u);
    EXPECT_EQ(ZqQueryFileTransferProgress(Id(), nullptr), 0u);
    EXPECT_EQ(ZqQueryFileTransferProgress(Id(), L"no-such-transfer"), 0u);
    // Without this wait the zero counts below would prove nothing, as a request could still be on
    // its way.
    Settle();
    EXPECT_EQ(chat.Count("O") + chat.Count("IN") + main.Count("O"), 0u);
    EXPECT_EQ(chat.Requests("QLP/4.0").size(), answers);
    // A refused start must not leave a session behind either.
    EXPECT_TRUE(FilesImpl().sessions.empty());
    EXPECT_TRUE(g_slot20.empty());
    EXPECT_TRUE(g_slot21.empty());
}

TEST_F(ZqFileTransferExports, ASentFileGetsANewIdAndADescriptionOfItsOwn) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    const std::wstring path = WriteFile("photo.png", std::string(1000, 'p'));
    // The zero byte and 0xFF show that the preview travels as binary data with a length and not as
    // text. Four bytes make eight base64 characters, the last two of them padding.
    const uint8_t preview[] = {0, 1, 2, 0xFF};
    const wchar_t* out = nullptr;
    ASSERT_EQ(ZqStartFileSending(Id(), dialog->dialogId, path.c_str(), 0, sizeof preview, preview, &out), 0);
    ASSERT_NE(out, nullptr);
    // Copied at once, because later starts write their own ids to out.
    const std::wstring first = out;
    EXPECT_TRUE(IsTransferId(first)) << zqsys::WideToUtf8(first);
    ASSERT_TRUE(Pump([&] { return chat.Count("O") == 1; }));
    EXPECT_NE(ChatPeer::Body(chat.Requests("O").at(0)).find("<preview-image>AAEC/w==</preview-image>"),
              std::string::npos);

    // The description belongs to the test until it is freed; it is kept on purpose past the
    // cancellation below.
    _ZqFileTransferInfo* info = ZqQueryFileTransferInfo(Id(), first.c_str());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->direction, 1);
    EXPECT_EQ(std::wstring(info->transferId), first);
    EXPECT_EQ(info->dialog, dialog->dialogId);
    EXPECT_EQ(info->conversation, ZqQueryOwnerConversation(Id(), dialog->dialogId));
    // Rules out that the line above matched only because both sides were 0.
    EXPECT_NE(info->conversation, 0);
    EXPECT_EQ(std::wstring(info->localPath), path);
    EXPECT_EQ(std::wstring(info->fileName), L"photo.png");
    // Fatal, because the next line reads four bytes through the preview pointer.
    ASSERT_EQ(info->previewLength, sizeof preview);
    EXPECT_EQ(std::vector<uint8_t>(info->preview, info->preview + 4), std::vector<uint8_t>(preview, preview + 4));
    EXPECT_EQ(info->size, 1000u);
    EXPECT_EQ(info->startOffset, 0u);
    EXPECT_EQ(ZqQueryFileTransferProgress(Id(), first.c_str()), 0u);  // not moved yet

    // A second start of the same file: another transfer, and no preview for a length 0 or a null pointer.
    ASSERT_EQ(ZqStartFileSending(Id(), dialog->dialogId, path.c_str(), 0, 0, preview, &out), 0);
    const std::wstring second = out;
    ASSERT_EQ(ZqStartFileSending(Id(), dialog->dialogId, path.c_str(), 0, 4, nullptr, &out), 0);
    EXPECT_NE(second, first);
    EXPECT_NE(std::wstring(out), second);
    for (const std::wstring& id : {second, std::wstring(out)}) {
        _ZqFileTransferInfo* plain = ZqQueryFileTransferInfo(Id(), id.c_str());
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->previewLength, 0u);
        EXPECT_EQ(plain->preview, nullptr);
        ZqFreeFileTransferInfo(plain);
    }

    // Cancelled, the transfer is gone but the description keeps its copies; the free is safe once only.
    EXPECT_EQ(ZqCancelFileTransfer(Id(), first.c_str()), 0);
    EXPECT_EQ(ZqQueryFileTransferInfo(Id(), first.c_str()), nullptr);
    EXPECT_EQ(std::wstring(info->fileName), L"photo.png");
    EXPECT_EQ(std::wstring(info->transferId), first);
    ZqFreeFileTransferInfo(info);
    ZqFreeFileTransferInfo(info);  // a second free changes nothing
    ZqFreeFileTransferInfo(nullptr);
    // A structure on the stack that the library never handed out: the free has to recognise that
    // it is not its own and leave it alone.
    _ZqFileTransferInfo foreign{};
    ZqFreeFileTransferInfo(&foreign);
}

TEST_F(ZqFileTransferExports, AnOfferedFileReachesSlot20AndIsAcceptedOnce) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    // Above 4 GiB: the size keeps its high half.
    PushChat(Offer(dialog->GetCallId(), "5000000000"));
    ASSERT_TRUE(Pump([&] { return !g_slot20.empty(); }));
    // The pump stops at the first event, so this adds that the offer was not reported twice.
    ASSERT_EQ(g_slot20.size(), 1u);
    EXPECT_EQ(g_slot20[0].id, L"aa11");
    EXPECT_EQ(g_slot20[0].args.dialog, dialog->dialogId);
    EXPECT_EQ(g_slot20[0].args.contactId, bob->m_contactId);
    // State 5 is what an incoming offer reports; it is one of the six states, 1 to 6, that the
    // last test raises by hand.
    EXPECT_EQ(g_slot20[0].args.state, 5);
    EXPECT_TRUE(g_slot21.empty());

    _ZqFileTransferInfo* info = ZqQueryFileTransferInfo(Id(), L"aa11");
    ASSERT_NE(info, nullptr);
    // Direction 2 marks a received file, while the sent files of the other tests have 1.
    EXPECT_EQ(info->direction, 2);
    EXPECT_EQ(std::wstring(info->fileName), L"movie.mkv");
    // Cut to 32 bits the size would read 705032704, which is 5000000000 minus 4294967296.
    EXPECT_EQ(info->size, 5000000000u);
    // The offer carries four base64 characters without padding, which make three bytes.
    EXPECT_EQ(info->previewLength, 3u);
    EXPECT_EQ(info->dialog, dialog->dialogId);
    ZqFreeFileTransferInfo(info);

    // The 5 GB file does not fit the disk's free space here, or it does: either way the accept is taken once and
    // reported through the events; a second accept of the same id names no offered transfer.
    const std::wstring target = zqsys::Utf8ToWide((folder / "movie.mkv").string());
    EXPECT_EQ(ZqAcceptFileReceiving(Id(), L"aa11", target.c_str(), 0), 0);
    EXPECT_EQ(ZqAcceptFileReceiving(Id(), L"aa11", target.c_str(), 0), -1);
    Settle();
    // No request if the accept failed on disk space, one if it went through; the second accept
    // must not add another.
    EXPECT_LE(chat.Count("IN"), 1u);
}

TEST_F(ZqFileTransferExports, AFileToTheOwnPhoneHasNoDialogAndItsEventsReachSlot21Only) {
    const std::wstring path = WriteFile("note.txt", "note");
    const wchar_t* out = nullptr;
    ASSERT_EQ(ZqStartFileToMyPhone(Id(), path.c_str(), &out), 0);
    const std::wstring id = out;
    EXPECT_TRUE(IsTransferId(id));
    _ZqFileTransferInfo* info = ZqQueryFileTransferInfo(Id(), id.c_str());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->direction, 1);
    // Both ids are 0 because the file belongs to no chat; the signal loop below uses the same 0 to
    // mark a transfer to the phone.
    EXPECT_EQ(info->dialog, 0);
    EXPECT_EQ(info->conversation, 0);
    ZqFreeFileTransferInfo(info);
    EXPECT_EQ(ZqCancelFileToMyPhone(Id(), id.c_str()), 0);
    EXPECT_EQ(ZqQueryFileTransferInfo(Id(), id.c_str()), nullptr);

    // Every state of the manager's signal: with a dialog slot 20 with the reason as its value; without one slot 21
    // for progress (1), completed (2) and failed (3) only.
    g_slot20.clear();
    g_slot21.clear();
    CFileShareManager& files = agent->Manager().GetFileShareManager();
    // Raises the six states, 1 to 6, directly on the manager, once with a dialog and once without.
    // The handlers run inside the call, so no pump is needed. The values tell the two apart: state
    // 2 carries 42 with a dialog and 52 without.
    for (int32_t state = TransferStarted; state <= TransferFailed; ++state) {
        files.fileTransferSignal(TFileTransferArgs{L"with-dialog", 0x1001, 0x1002, state, 40 + state});
        files.fileTransferSignal(TFileTransferArgs{L"to-phone", 0, 0, state, 50 + state});
    }
    // Fatal, since the loop below indexes six entries.
    ASSERT_EQ(g_slot20.size(), 6u);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(g_slot20[i].id, L"with-dialog");
        EXPECT_EQ(g_slot20[i].args.dialog, 0x1001);
        EXPECT_EQ(g_slot20[i].args.contactId, 0x1002);
        EXPECT_EQ(g_slot20[i].args.state, i + 1);
        EXPECT_EQ(g_slot20[i].args.value, 41 + i);
    }
    ASSERT_EQ(g_slot21.size(), 3u);
    // Pairs of expected kind and value: states 2, 4 and 6 arrive as kinds 1, 2 and 3 with 52, 54
    // and 56, while states 1, 3 and 5 without a dialog reach neither slot.
    const int32_t kinds[][2] = {{1, 52}, {2, 54}, {3, 56}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_slot21[i].id, L"to-phone");
        EXPECT_EQ(g_slot21[i].args.state, kinds[i][0]);
        EXPECT_EQ(g_slot21[i].args.value, kinds[i][1]);
    }
}

}  // namespace
