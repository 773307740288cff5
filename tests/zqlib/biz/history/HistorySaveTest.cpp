// Saving messages on the worker: rows written, batches, failures rolled back alone, teardown.
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/LogCapture.h"
#include "tests/zqlib/biz/history/HistoryFixture.h"

namespace quillo::test {
namespace {

class HistorySave : public HistoryTest {
  protected:
    void SetUp() override {
        HistoryTest::SetUp();
        ASSERT_TRUE(History().Initialize());
    }
};

TEST_F(HistorySave, NewMessageWritesBodyPlayersAndOneRowPerReceiver) {
    auto sender = Party(L"sip:100@x;p=1", L"Me", 1);
    ASSERT_TRUE(History().SaveMessage(
        Message(L"m1", L"hello 你好", sender, {Party(L"sip:200@x", L"Two"), Party(L"tel:13800000000", L"Mob")}, 1,
                L"2024-05-01 10:02:03", 7)));
    Flush();
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody WHERE ID = 'm1' AND Body = 'hello 你好' AND SenderUri = "
                    L"'sip:100@x;p=1' AND SenderName = 'Me' AND MessageType = 1 AND Time = '2024-05-01 10:02:03'"),
              1);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Message WHERE MessageID = 'm1' AND Status = 7"), 2);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM vMessage"), 2);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Player WHERE Uri = 'sip:100@x;p=1' AND Type = 1 AND QuilloNum = '100'"),
              1);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Player WHERE Uri = 'tel:13800000000' AND QuilloNum = '13800000000'"),
              1);
}

TEST_F(HistorySave, SavingAgainUpdatesStatusAndAddsOnlyNewReceivers) {
    auto sender = Party(L"sip:100@x", L"Me");
    ASSERT_TRUE(History().SaveMessage(Message(L"m1", L"first", sender, {Party(L"sip:200@x", L"Two")}, 1,
                                              L"2024-05-01 10:00:00", 0)));
    ASSERT_TRUE(History().SaveMessage(Message(L"m1", L"second", sender,
                                              {Party(L"sip:200@x", L""), Party(L"sip:300@x", L"Three")}, 1,
                                              L"2024-06-01 10:00:00", 2)));
    Flush();
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody WHERE Body = 'first' AND Time = '2024-05-01 10:00:00'"), 1);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Message WHERE Status = 2"), 2);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Player"), 3);
    // A later save with an empty name keeps the name; the number follows the latest save.
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Message WHERE ReceiverUri = 'sip:200@x' AND ReceiverName = 'Two'"), 1);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Player WHERE Uri = 'sip:200@x' AND Name = 'Two'"), 1);
    auto renamed = std::make_shared<zqbiz::CParticipant>();
    renamed->SetUserId(L"sip:100@x");  // no address: the number is empty
    ASSERT_TRUE(History().SaveMessage(Message(L"m2", L"x", renamed, {})));
    Flush();
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Player WHERE Uri = 'sip:100@x' AND Name = 'Me' AND QuilloNum = ''"), 1);
}

// SaveMessage reuses the record it made of a participant while the participant's fields stay the same: one
// renamed, readdressed or retyped between two saves is written as it is at each save.
TEST_F(HistorySave, AParticipantChangedBetweenSavesIsWrittenAsItIsAtEach) {
    auto sender = std::make_shared<zqbiz::CParticipant>();
    sender->SetUserId(L"sip:100@x");  // no address: the user id is its URI
    sender->SetDisplayName(L"Me");
    auto receiver = std::make_shared<zqbiz::CParticipant>();
    receiver->SetUserId(L"sip:200@x");
    receiver->SetDisplayName(L"Two");
    const std::function<void()> changes[] = {
        [] {},
        [&] { sender->SetDisplayName(L"Me again"); },
        [&] { receiver->SetDisplayName(L"Two again"); },
        [&] { sender->SetUserId(L"sip:101@x"); },
        [&] {
            receiver->SetUserId(L"PG7");
            receiver->GetParticipantType() = 8;
        },
    };
    int n = 0;
    for (const auto& change : changes) {
        change();
        const std::wstring id = L"m" + std::to_wstring(n++);
        ASSERT_TRUE(History().SaveMessage(Message(id, L"t", sender, {receiver})));
        Flush();
        EXPECT_EQ(Count(L"SELECT COUNT(*) FROM vMessage WHERE ID = ? AND SenderUri = ? AND SenderName = ? AND "
                        L"ReceiverUri = ? AND ReceiverName = ?",
                        zqDbBinder::Bind(id, sender->GetUserId(), sender->GetDisplayName(), receiver->GetUserId(),
                                         receiver->GetDisplayName())),
                  1)
            << zqsys::WideToUtf8(id);
        EXPECT_EQ(Count(L"SELECT Type FROM Player WHERE Uri = ?", zqDbBinder::Bind(receiver->GetUserId())),
                  receiver->GetParticipantType());
    }
}

TEST_F(HistorySave, RefusesWithoutFeatureSettingOrId) {
    auto sender = Party(L"sip:100@x");
    EXPECT_FALSE(History().SaveMessage(Message(L"", L"no id", sender, {})));
    context->GetGlobalConfiguration().featureFlags = 0;
    EXPECT_FALSE(History().SaveMessage(Message(L"a", L"off", sender, {})));
    context->GetGlobalConfiguration().featureFlags = 0x2000000;
    Manager().GetConfigurationManager().GetSet().user.SaveMessage = false;
    LogCapture log;
    EXPECT_FALSE(History().SaveMessage(Message(L"b", L"public computer", sender, {})));
    EXPECT_TRUE(log.WaitFor(L"公共计算机，不保存历史记录"));
    Flush();
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody"), 0);
}

TEST_F(HistorySave, AFailingSaveRollsBackAloneInItsBatch) {
    Impl().saveHook = [](const CHistoryManagerImpl::_Message& message) {
        if (message.ID == L"bad") throw std::runtime_error("forced");
    };
    LogCapture log;
    auto sender = Party(L"sip:100@x");
    for (const wchar_t* id : {L"a", L"bad", L"b"}) {
        ASSERT_TRUE(History().SaveMessage(Message(id, id, sender, {Party(L"sip:200@x")})));
    }
    Flush();
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody"), 2);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody WHERE ID = 'bad'"), 0);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Message"), 2);
    EXPECT_TRUE(log.WaitFor(L"Save Message Error"));

    // A failing statement (a body id taken by a raw row without its receivers) also undoes only its own save.
    Impl().saveHook = [](const CHistoryManagerImpl::_Message& message) {
        if (message.ID == L"c") throw zqsys::zqsqlite3::zqdb_error(3, L"forced");
    };
    ASSERT_TRUE(History().SaveMessage(Message(L"c", L"c", sender, {Party(L"sip:300@x")})));
    ASSERT_TRUE(History().SaveMessage(Message(L"d", L"d", sender, {Party(L"sip:300@x")})));
    Flush();
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody"), 3);
}

TEST_F(HistorySave, TeardownWritesEverySaveStillQueued) {
    const std::wstring path = zqsys::Utf8ToWide(File().string());
    auto sender = Party(L"sip:100@x");
    auto receiver = Party(L"sip:200@x");
    Impl().batchMaxTasks = 50;        // many batches, so that most saves are still queued at teardown
    Impl().teardownGraceMs = 120000;  // a loaded machine may need longer than the usual grace
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(History().SaveMessage(Message(L"id" + std::to_wstring(i), L"text", sender, {receiver})));
    }
    Manager().SetHistoryManager(nullptr);  // the manager goes; its worker writes what was queued first
    zqDb check(path);
    EXPECT_EQ(check.ExecuteQuery(L"SELECT COUNT(*) FROM vMessage").GetString(0), L"5000");
    Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
}

// The save batches commit without copying the WAL into the file (which grows only then): the worker has that done
// once its queue has been empty a while, or does it itself at once after a commit that left the WAL over its bound
// (before its next task).
TEST_F(HistorySave, TheWorkerCheckpointsWhenIdleOrPastTheBound) {
    auto sender = Party(L"sip:100@x");
    auto receiver = Party(L"sip:200@x");
    const std::wstring body(8000, L'w');  // 400 of them take well over the 1000 pages of an idle checkpoint
    auto fileSize = [&] { return std::filesystem::file_size(File()); };
    struct Case {
        int bound;
        bool atCommit;
    };
    int next = 0;
    for (const Case& c : {Case{1 << 30, false}, Case{100, true}}) {
        Impl().walCheckpointPages = c.bound;
        const auto before = fileSize();
        // The worker holds until every save is queued, so that they commit as one batch; a task right behind them
        // sees the file before the queue could have been idle.
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        CHistoryManagerImpl::Task hold;
        hold.run = [released](zqDb&) { released.wait(); };
        Impl().PostTask(std::move(hold));
        for (int i = 0; i < 400; ++i, ++next) {
            ASSERT_TRUE(History().SaveMessage(Message(L"id" + std::to_wstring(next), body, sender, {receiver})));
        }
        // A task right behind them keeps the worker busy while it looks at the file: past the bound the file grows
        // meanwhile; within it, it stays as it was for a while (the queue was never idle).
        auto committed = std::make_shared<std::promise<std::uintmax_t>>();
        std::future<std::uintmax_t> sizeAtCommit = committed->get_future();
        CHistoryManagerImpl::Task probe;
        probe.run = [&, committed, c](zqDb&) {
            const auto until = std::chrono::steady_clock::now() +
                               (c.atCommit ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(300));
            while (fileSize() == before && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            committed->set_value(fileSize());
        };
        Impl().PostTask(std::move(probe));
        release->set_value();
        ASSERT_EQ(sizeAtCommit.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        EXPECT_EQ(sizeAtCommit.get() > before, c.atCommit) << c.bound;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (fileSize() == before && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GT(fileSize(), before) << c.bound;
    }
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody"), 800);
}

// The idle worker's checkpoint runs on a thread of its own: a task queued while one runs goes ahead without it, and
// the manager still goes cleanly once it ended.
TEST_F(HistorySave, ATaskDoesNotWaitForACheckpoint) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto entered = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::atomic<bool>>(false);
    std::future<void> checkpointing = entered->get_future();
    Impl().checkpointHook = [released, entered, once] {
        if (!once->exchange(true)) entered->set_value();
        released.wait();
    };
    auto sender = Party(L"sip:100@x");
    auto receiver = Party(L"sip:200@x");
    const std::wstring body(8000, L'w');  // 400 of them take well over the 1000 pages of an idle checkpoint
    const auto before = std::filesystem::file_size(File());
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(History().SaveMessage(Message(L"id" + std::to_wstring(i), body, sender, {receiver})));
    }
    ASSERT_EQ(checkpointing.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::optional<int> seen = CountBodiesOnWorker();
    const auto sizeMeanwhile = std::filesystem::file_size(File());
    release->set_value();
    ASSERT_TRUE(seen.has_value());  // the read ran meanwhile
    EXPECT_EQ(*seen, 400);
    EXPECT_EQ(sizeMeanwhile, before);  // the checkpoint was still held
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::filesystem::file_size(File()) == before && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(std::filesystem::file_size(File()), before);
    Manager().SetHistoryManager(nullptr);  // joins the worker and the checkpoints' thread
    Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
}

TEST_F(HistorySave, AReaderSeesEverySaveQueuedBeforeIt) {
    auto sender = Party(L"sip:100@x");
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(History().SaveMessage(Message(L"id" + std::to_wstring(i), L"t", sender, {Party(L"sip:2@x")})));
    }
    EXPECT_EQ(CountBodiesOnWorker(), std::optional<int>(300));
}

}  // namespace
}  // namespace quillo::test
