// Deletions: the host's synchronous calls and the worker's removal of what they leave pending.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tests/support/LogCapture.h"
#include "tests/zqlib/biz/history/HistoryFixture.h"

namespace quillo::test {
namespace {

class HistoryDelete : public HistoryTest {
  protected:
    void SetUp() override {
        HistoryTest::SetUp();
        ASSERT_TRUE(History().Initialize());
    }
    void Save(const zqbiz::CMessagePtr& message) { ASSERT_TRUE(History().SaveMessage(message)); }
    std::wstring Bodies() {
        return Impl().db->ExecuteQuery(L"SELECT IFNULL(group_concat(ID), '') FROM (SELECT ID FROM MessageBody ORDER BY ID)")
            .GetString(0);
    }
    // Replaces the history with one in memory (no data folder), initialized.
    bool UseHistoryInMemory() {
        zqbiz::SetDataFolder(L"");
        Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
        return History().Initialize();
    }
    // Fulfils release once a host write waits for its turn (a thread of its own, to join).
    std::thread ReleaseWhenTheHostWaits(std::promise<void>& release) {
        return std::thread([this, &release] {
            while (!Impl().HostWriterPresent()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            release.set_value();
        });
    }
};

TEST_F(HistoryDelete, AContactsDeletionTakesWholeMessagesAndTheirBodies) {
    auto me = Party(kOwnUri, L"Me", 1);
    auto two = Party(L"sip:200@x");
    auto three = Party(L"sip:300@x");
    Save(Message(L"multi", L"x", me, {two, three}));
    Save(Message(L"from2", L"x", two, {me}));
    Save(Message(L"to3", L"x", me, {three}));
    Save(Message(L"self", L"x", me, {me}, 4));
    Flush();
    ASSERT_TRUE(History().DeleteContactsHistoryMessage({two}));
    Flush();
    EXPECT_EQ(Bodies(), L"self,to3");
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Message"), 2);
    // The user himself: only the messages to himself.
    ASSERT_TRUE(History().DeleteContactsHistoryMessage({me}));
    Flush();
    EXPECT_EQ(Bodies(), L"to3");
}

TEST_F(HistoryDelete, OneMessageKindsAndOwnSms) {
    auto me = Party(kOwnUri, L"Me", 1);
    auto two = Party(L"sip:200@x");
    Save(Message(L"im", L"x", me, {two}, 1));
    Save(Message(L"add", L"x", two, {me}, 0x100));
    Save(Message(L"request", L"x", two, {me}, 0x200));
    Save(Message(L"invite", L"x", two, {me}, 0x8000));
    Save(Message(L"sms", L"x", me, {me}, 4));
    Save(Message(L"sys", L"x", Party(L"sip:0@x", L"", 9), {me}, 0x10000));
    Flush();
    ASSERT_TRUE(History().ClearHistoryMessage(0xF00));
    Flush();
    EXPECT_EQ(Bodies(), L"im,invite,sms,sys");
    // One message and the system clear act at once; the others on the worker, before its next task.
    ASSERT_TRUE(History().DeleteHistoryMessage(L"invite"));
    EXPECT_EQ(Bodies(), L"im,sms,sys");
    ASSERT_TRUE(History().DeleteSelfSmsHistoryMessage());
    Flush();
    EXPECT_EQ(Bodies(), L"im,sys");
    // System messages stay, marked deleted, also over a new sign-in.
    ASSERT_TRUE(History().ClearHistoryMessage(0x10000));
    EXPECT_EQ(Bodies(), L"im,sys");
    Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
    ASSERT_TRUE(History().Initialize());
    EXPECT_EQ(Count(L"SELECT Status FROM Message WHERE MessageID = 'sys'"), 3);
    EXPECT_EQ(Ids(Await([&](auto cb) { History().QueryMessagesByType(0x10000, 0, 10, cb); })), L"");
}

TEST_F(HistoryDelete, WithoutDatabaseDeletionsFail) {
    Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
    LogCapture log;
    EXPECT_FALSE(History().DeleteHistoryMessage(L"x"));
    EXPECT_FALSE(History().DeleteSelfSmsHistoryMessage());
    EXPECT_TRUE(log.WaitFor(L"Delete Message Error"));
}

TEST_F(HistoryDelete, ADeletionAmidASaveStormSucceeds) {
    auto me = Party(kOwnUri, L"Me", 1);
    auto two = Party(L"sip:200@x");
    Save(Message(L"old", L"x", two, {me}));
    Flush();
    for (int i = 0; i < 3000; ++i) Save(Message(L"new" + std::to_wstring(i), L"x", me, {Party(L"sip:300@x")}));
    EXPECT_TRUE(History().DeleteContactsHistoryMessage({two}));
    Flush();
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody"), 3000);
}

// A deletion takes its turn right after the worker's current write batch, however busy the worker stays: every
// save is its own batch, the first held until the deletion waits and each later one holding the write lock for
// as long as the deletion has not finished (2 s at most, more than the busy time-out set here).
TEST_F(HistoryDelete, ADeletionTakesItsTurnBehindTheWorkersCurrentBatch) {
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "file");
        if (inMemory) {
            ASSERT_TRUE(UseHistoryInMemory());
        }
        Impl().db->SetBusyTimeout(1000);
        Impl().batchMaxTasks = 1;
        auto me = Party(kOwnUri, L"Me", 1);
        auto two = Party(L"sip:200@x");
        Save(Message(L"old", L"x", two, {me}));
        Flush();

        std::promise<void> firstHeld;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> deleted{false};
        std::atomic<int> batchesBeforeDeletion{0};
        Impl().saveHook = [&](const CHistoryManagerImpl::_Message& message) {
            if (message.ID == L"new0") {
                firstHeld.set_value();
                released.wait();
                return;
            }
            // A batch begun while the deletion waits or runs would have jumped its turn.
            if (deleted || !Impl().HostWriterPresent()) return;
            ++batchesBeforeDeletion;
            for (int i = 0; i < 200 && !deleted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        for (int i = 0; i < 5; ++i) Save(Message(L"new" + std::to_wstring(i), L"x", me, {Party(L"sip:300@x")}));
        firstHeld.get_future().wait();
        // The first batch ends once the deletion waits for its turn.
        std::thread releaser = ReleaseWhenTheHostWaits(release);
        const bool ok = History().DeleteContactsHistoryMessage({two});
        deleted = true;
        releaser.join();
        Flush();
        Impl().saveHook = nullptr;

        EXPECT_TRUE(ok);
        EXPECT_EQ(batchesBeforeDeletion, 0);
        EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody"), 5);
        EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody WHERE ID = 'old'"), 0);
    }
}

// A deletion's messages leave on the worker in chunks, all before its next task: a query or search queued right
// after the call never shows them, and one queued before it (the worker busy meanwhile) shows the history as it
// was when asked.
TEST_F(HistoryDelete, TasksQueuedAfterADeletionNeverSeeItsMessagesAndTasksBeforeItSeeThemAll) {
    Impl().deletionChunk = 3;
    Impl().deletionChunkMs = 0;  // then one message a chunk
    std::atomic<int> chunks{0};
    Impl().deletionChunkHook = [&] { ++chunks; };
    auto me = Party(kOwnUri, L"Me", 1);
    auto two = Party(L"sip:200@x");
    auto three = Party(L"sip:300@x");
    for (int i = 0; i < 40; ++i) {
        Save(Message(L"two" + std::to_wstring(i), L"hello two", i % 2 ? me : two, {i % 2 ? two : me}));
        Save(Message(L"three" + std::to_wstring(i), L"hello three", me, {three}));
    }
    Save(Message(L"both", L"hello both", me, {two, three}));
    Flush();

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    CHistoryManagerImpl::Task hold;
    hold.run = [released](zqDb&) { released.wait(); };
    Impl().PostTask(std::move(hold));
    std::vector<zqbiz::QueryMessageResult> results(5);
    int answered = 0;
    auto into = [&](size_t at) {
        return [&, at](zqbiz::QueryMessageResult& r) {
            results[at] = r;
            ++answered;
        };
    };
    History().QueryContactHistoryMessage(two, 0, 1000, into(0));
    History().SearchMessagesByType(0x7FFFFFFF, L"hello", 0, 1000, into(1));
    ASSERT_TRUE(History().DeleteContactsHistoryMessage({two}));
    History().QueryContactHistoryMessage(two, 0, 1000, into(2));
    History().SearchMessagesByType(0x7FFFFFFF, L"hello", 0, 1000, into(3));
    History().SearchContactsHistoryMessage({two, three}, L"hello", 0, 1000, into(4));
    release.set_value();
    ASSERT_TRUE(AgentHarness::Pump([&] { return answered == 5; }, 60000));
    Impl().deletionChunkHook = nullptr;

    EXPECT_EQ(results[0].Messages.size(), 41u);
    EXPECT_EQ(results[1].Messages.size(), 81u);
    EXPECT_EQ(Ids(results[2]), L"");
    EXPECT_EQ(results[3].Messages.size(), 40u);
    EXPECT_EQ(results[4].Messages.size(), 40u);
    for (size_t at : {3u, 4u}) {
        for (const auto& message : results[at].Messages) EXPECT_EQ(message->messageId.rfind(L"three", 0), 0u);
    }
    EXPECT_GT(chunks, 10);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM HistoryPendingDeletion"), 0);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Message"), 40);
}

// The pending ids are durable: a teardown leaves them (its queued saves go first) and so does a process killed
// after the call; the next Initialize has them removed before the first query answers.
TEST_F(HistoryDelete, PendingDeletionsLeftByATeardownOrACrashFinishBeforeTheFirstQuery) {
    auto me = Party(kOwnUri, L"Me", 1);
    auto two = Party(L"sip:200@x");
    auto three = Party(L"sip:300@x");
    const std::wstring path = zqsys::Utf8ToWide(File().string());
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "crash" : "teardown");
        const std::wstring prefix = crash ? L"c" : L"t";
        for (int i = 0; i < 30; ++i) {
            Save(Message(prefix + std::to_wstring(i), L"hello", i % 2 ? me : two, {i % 2 ? two : me}));
        }
        for (int i = 0; i < 5; ++i) Save(Message(prefix + L"three" + std::to_wstring(i), L"hello", me, {three}));
        Flush();
        if (crash) {
            Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
            // What a process killed right after the deletion's commit leaves.
            zqDb file(path);
            file.ExecuteNonQuery(L"INSERT INTO HistoryPendingDeletion(ID) SELECT ID FROM MessageBody WHERE "
                                 L"SenderUri = ? UNION SELECT MessageID FROM Message WHERE ReceiverUri = ?",
                                 zqDbBinder::Bind(std::wstring(L"sip:200@x"), std::wstring(L"sip:200@x")));
        } else {
            // The worker is busy when the deletion is asked, and teardown begins before it is free.
            std::promise<void> release;
            std::shared_future<void> released = release.get_future().share();
            CHistoryManagerImpl::Task hold;
            hold.run = [released](zqDb&) { released.wait(); };
            Impl().PostTask(std::move(hold));
            ASSERT_TRUE(History().DeleteContactsHistoryMessage({two}));
            Save(Message(L"after", L"hello", me, {three}));
            CHistoryManagerImpl* old = &Impl();
            std::thread releaser([&] {
                while (!old->WorkerStopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                release.set_value();
            });
            Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
            releaser.join();
        }
        {
            zqDb file(path);
            EXPECT_EQ(file.ExecuteQuery(L"SELECT COUNT(*) FROM HistoryPendingDeletion").GetInt64(0), 30);
            EXPECT_EQ(file.ExecuteQuery(L"SELECT COUNT(*) FROM MessageBody").GetInt64(0), crash ? 41 : 36);
        }
        ASSERT_TRUE(History().Initialize());
        EXPECT_EQ(Ids(Await([&](auto cb) { History().QueryContactHistoryMessage(two, 0, 100, cb); })), L"");
        EXPECT_EQ(Count(L"SELECT COUNT(*) FROM HistoryPendingDeletion"), 0);
        EXPECT_EQ(Await([&](auto cb) { History().SearchMessagesByType(0x7FFFFFFF, L"hello", 0, 100, cb); })
                      .Messages.size(),
                  crash ? 11u : 6u);
    }
}

// A host deletion asked while the worker removes an earlier one's chunks waits for the current chunk only, on a
// file and in memory (where host and worker share one connection).
TEST_F(HistoryDelete, AHostDeletionWaitsForOneChunkOfThePendingOnes) {
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "file");
        if (inMemory) {
            ASSERT_TRUE(UseHistoryInMemory());
        }
        Impl().deletionChunk = 1;
        Impl().deletionChunkMs = 0;
        auto me = Party(kOwnUri, L"Me", 1);
        auto two = Party(L"sip:200@x");
        auto three = Party(L"sip:300@x");
        for (int i = 0; i < 20; ++i) Save(Message(L"two" + std::to_wstring(i), L"x", two, {me}));
        Save(Message(L"three", L"x", me, {three}));
        Save(Message(L"four", L"x", me, {Party(L"sip:400@x")}));
        Flush();

        std::promise<void> firstHeld;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> deleted{false};
        std::atomic<int> chunks{0};
        std::atomic<int> chunksBeforeDeletion{0};
        Impl().deletionChunkHook = [&] {
            if (++chunks == 1) {
                firstHeld.set_value();
                released.wait();
                return;
            }
            // A chunk begun while the host deletion waits or runs would have jumped its turn.
            if (!deleted && Impl().HostWriterPresent()) ++chunksBeforeDeletion;
        };
        ASSERT_TRUE(History().DeleteContactsHistoryMessage({two}));
        firstHeld.get_future().wait();
        std::thread releaser = ReleaseWhenTheHostWaits(release);
        const bool ok = History().DeleteContactsHistoryMessage({three});
        deleted = true;
        releaser.join();
        Flush();
        Impl().deletionChunkHook = nullptr;

        EXPECT_TRUE(ok);
        EXPECT_EQ(chunksBeforeDeletion, 0);
        EXPECT_GE(chunks, 21);
        EXPECT_EQ(Impl().db->ExecuteQuery(L"SELECT group_concat(ID) FROM MessageBody").GetString(0), L"four");
    }
}

}  // namespace
}  // namespace quillo::test
