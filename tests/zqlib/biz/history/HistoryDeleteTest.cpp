// Deletions on the host thread.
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
    EXPECT_EQ(Bodies(), L"self,to3");
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM Message"), 2);
    // The user himself: only the messages to himself.
    ASSERT_TRUE(History().DeleteContactsHistoryMessage({me}));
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
    EXPECT_EQ(Bodies(), L"im,invite,sms,sys");
    ASSERT_TRUE(History().DeleteHistoryMessage(L"invite"));
    EXPECT_EQ(Bodies(), L"im,sms,sys");
    ASSERT_TRUE(History().DeleteSelfSmsHistoryMessage());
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
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(History().DeleteContactsHistoryMessage({two}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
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
            zqbiz::SetDataFolder(L"");
            Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
            ASSERT_TRUE(History().Initialize());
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
        std::thread releaser([&] {
            while (!Impl().HostWriterPresent()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            release.set_value();
        });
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

}  // namespace
}  // namespace quillo::test
