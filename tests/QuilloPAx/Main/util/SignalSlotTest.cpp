/*
 * Checks CSignalSlot, which hands batches of contact or group changes to connected slots, and the
 * one-shot timers that come with it. A batch of contacts goes whole to the change slots and then
 * record by record to the slots of the group that GroupKeyOf names. Batches fired from inside a
 * slot wait in a bounded queue until the running one is finished. The timers depend on the message
 * loop, so those tests pump it.
 */
#include "QuilloPAx/Main/util/SignalSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PumpUntil.h"

namespace {

using Changes = CSignalSlot::ContactChanges;
using GroupChanges = CSignalSlot::GroupChanges;

// A hub whose contacts belong to the group given by their id's tens (as a controller would look it up).
class TenGroupsHub : public CSignalSlot {
protected:
    // Integer division does the lookup: ids 11 and 12 belong to group 1, 21 to group 2, and 0 to 9
    // to group 0.
    int GroupKeyOf(const IContactSubscriber::contact_chg& change) const override { return change.id / 10; }
};

TEST(SignalSlotTest, BatchGoesToChangeSlotsOnceThenRecordByRecordToGroupSlots) {
    TenGroupsHub hub;
    std::vector<std::string> calls;
    hub.ConnectChange([&](Changes c) { calls.push_back("change " + std::to_string(c.size())); });
    for (int group : {1, 2}) {
        hub.ConnectEvent(group, [&, group](int key, Changes c) {
            ASSERT_EQ(1u, c.size());
            calls.push_back("group " + std::to_string(key) + " id " + std::to_string(c[0].id));
        });
    }
    // An empty batch is refused and reaches no slot.
    EXPECT_FALSE(hub.Fire({}));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(hub.Fire({{2, 11, -1}, {2, 21, -1}, {2, 12, -1}}));
    // Group calls follow the order of the records and are not gathered by group, so group 1 is
    // called twice with group 2 in between.
    EXPECT_EQ((std::vector<std::string>{"change 3", "group 1 id 11", "group 2 id 21", "group 1 id 12"}), calls);
}

TEST(SignalSlotTest, FireFromASlotArrivesAfterTheRunningBatch) {
    TenGroupsHub hub;
    std::vector<int> seen;
    bool again = true;
    hub.ConnectChange([&](Changes c) {
        seen.push_back(c[0].id);
        // Fires only the first time; otherwise every delivery would queue another batch without
        // end.
        if (again) {
            again = false;
            EXPECT_TRUE(hub.Fire({{0, 9, 0}}));
            EXPECT_TRUE(hub.FireGroupChanges({{2, 7, 1}}));
            seen.push_back(-1);  // the inner batches have not run yet
        }
    });
    hub.ConnectEvent(0, [&](int, Changes c) { seen.push_back(1000 + c[0].id); });
    // Group changes are routed by their own id, here 7, so the slot adds 2000, key 7 and mask 1 to
    // get 2008.
    hub.ConnectEventEx(7, [&](int key, GroupChanges c) { seen.push_back(2000 + key + c[0].mask); });
    EXPECT_TRUE(hub.Fire({{0, 5, 0}}));
    // The first batch finishes with its group slot (1005) before the queued contact batch runs (9,
    // 1009), and the group change comes last.
    EXPECT_EQ((std::vector<int>{5, -1, 1005, 9, 1009, 2008}), seen);
}

TEST(SignalSlotTest, QueuedBatchesAreBoundedWhileADeliveryRuns) {
    CSignalSlot hub;
    int delivered = 0;
    bool first = true;
    hub.ConnectChange([&](Changes) {
        ++delivered;
        if (!first) return;
        first = false;
        for (size_t i = 0; i < CSignalSlot::kMaxQueuedBatches; ++i) EXPECT_TRUE(hub.Fire({{0, 1, 0}}));
        // The limit counts waiting batches, not the one being delivered, so the total below is the
        // limit plus one.
        EXPECT_FALSE(hub.Fire({{0, 1, 0}}));
    });
    hub.Fire({{0, 1, 0}});
    EXPECT_EQ(1 + static_cast<int>(CSignalSlot::kMaxQueuedBatches), delivered);
}

TEST(SignalSlotTest, ResetCutsBatchAndKeyedSlotsButKeepsPerGroupContactSlots) {
    TenGroupsHub hub;
    int change = 0, changeEx = 0, perGroup = 0, perGroupEx = 0, keyed = 0;
    hub.ConnectChange([&](Changes) { ++change; });
    hub.ConnectChangeEx([&](GroupChanges) { ++changeEx; });
    hub.ConnectEvent(3, [&](int, Changes) { ++perGroup; });
    hub.ConnectEventEx(4, [&](int, GroupChanges) { ++perGroupEx; });
    hub.ConnectKeyedContact(2, [&](int, Changes) { ++keyed; });
    hub.Reset();
    // Id 30 falls in group 3, so this one record would reach both the cut change slot and the kept
    // group slot.
    hub.Fire({{2, 30, -1}});
    hub.FireGroupChanges({{2, 4, -1}});
    EXPECT_EQ(0, change);
    EXPECT_EQ(1, changeEx);  // ConnectChangeEx connections are not kept for Reset
    EXPECT_EQ(1, perGroup);
    EXPECT_EQ(0, perGroupEx);
    EXPECT_EQ(0, keyed);
}

TEST(SignalSlotTest, TwoHubsNeverCross) {
    TenGroupsHub contacts;
    TenGroupsHub groups;
    int contactsSeen = 0, groupsSeen = 0;
    contacts.ConnectEvent(1, [&](int, Changes) { ++contactsSeen; });
    groups.ConnectEvent(1, [&](int, Changes) { ++groupsSeen; });
    TenGroupsHub later;  // constructed last: must not take over the others' fan-out
    // Id 10 maps to group 1, which has a slot in both hubs; only the hub that fired may call its
    // own.
    contacts.Fire({{2, 10, 0}});
    EXPECT_EQ(1, contactsSeen);
    EXPECT_EQ(0, groupsSeen);
}

TEST(OneShotTimerTest, TwoTimersRunOnceEachAndAKilledOneNever) {
    std::vector<int> ran;
    const unsigned a = StartOneShotTimer(1, [&] { ran.push_back(1); });
    const unsigned b = StartOneShotTimer(2, [&] { ran.push_back(2); });
    const unsigned c = StartOneShotTimer(1, [&] { ran.push_back(3); });
    ASSERT_NE(0u, a);
    ASSERT_NE(0u, b);
    EXPECT_NE(a, b);
    // Killed before the loop has run at all, so its short delay cannot have let it fire first.
    KillOneShotTimer(c);
    EXPECT_TRUE(quillo::test::PumpUntil([&] { return ran.size() >= 2; }));
    // The condition is never met, so this simply pumps for 20 ms, giving a repeating or killed
    // timer the chance to show itself.
    quillo::test::PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    // The delays are too close together to rely on which timer fires first.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ((std::vector<int>{1, 2}), ran);
}

// Window timers repeat until they are killed. Killing one only after its callable returned would
// let the nested loop start it again, and an exception would skip the kill.
TEST(OneShotTimerTest, TimerIsKilledBeforeItsCallableRunsAndAThrowIsContained) {
    int runs = 0;
    StartOneShotTimer(1, [&] {
        ++runs;
        // A nested loop turn inside the callable must not run it again.
        quillo::test::PumpUntil([] { return false; }, std::chrono::milliseconds(10));
        throw std::runtime_error("boom");
    });
    EXPECT_TRUE(quillo::test::PumpUntil([&] { return runs > 0; }));
    quillo::test::PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(1, runs);
}

TEST(OneShotTimerTest, RefusedOffTheUiThread) {
    const unsigned mine = StartOneShotTimer(1000, [] {});  // binds this thread as the UI thread if none is
    EXPECT_NE(0u, mine);
    // Starts at 1 so that the 0 checked below can only have come from the refused call.
    unsigned id = 1;
    std::thread([&] { id = StartOneShotTimer(1, [] {}); }).join();
    EXPECT_EQ(0u, id);
    // Otherwise the timer would still be waiting when later tests pump the loop.
    KillOneShotTimer(mine);
}

}  // namespace
