// A signed-in user's chat lands in the message history: a buddy's 10,000 messages reach the real client from the
// local service, every one is shown on the host thread while the history's worker cannot write at all, and once
// it can, all of them are in the history in the order they came.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ClientDriver.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;

// The process feature bit that switches the message history on.
constexpr uint32_t kHistoryFeature = 0x2000000;
constexpr int kMessages = 10000;

TEST(ChatHistoryTest, TenThousandMessagesOfABuddyReachTheHistoryWithoutTheHostWaitingForIt) {
    CClientDriver a(std::filesystem::temp_directory_path() / ("quillo-e2e-history-" + std::to_string(::getpid())),
                    DemoSeed());
    ASSERT_EQ(a.StartError(), "");
    a.context.GetGlobalConfiguration().featureFlags |= kHistoryFeature;
    ASSERT_TRUE(a.CreateAgent("900001", "demo-pass-1"));
    ASSERT_EQ(a.Logon(), LoginStateSignedIn);
    CHistoryManagerImpl& history = *a.Manager().GetHistoryManager().GetImpl();
    ASSERT_TRUE(history.HasInitialize());
    const CContactPtr buddy = a.Contacts().GetCollection().FindContactByUserId(L"100002");
    ASSERT_TRUE(buddy);

    std::vector<std::wstring> shown;
    boost::signals2::scoped_connection link = a.Manager().GetConversationManager().OnMessageReceived.connect(
        [&](const CImDialogPtr&, const CImMessagePtr& m) { shown.push_back(m->text); });

    // The worker is held by a task of the test's own until every message has been shown: the host receives,
    // shows and hands them to the history without waiting for the disk.
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    auto holding = std::make_shared<std::promise<void>>();
    std::future<void> workerHeld = holding->get_future();
    CHistoryManagerImpl::Task hold;
    hold.run = [held, holding](zqsys::zqsqlite3::zqDb&) {
        holding->set_value();
        held.wait();
    };
    hold.abandon = [holding] { holding->set_value(); };
    history.PostTask(std::move(hold));
    ASSERT_EQ(workerHeld.wait_for(std::chrono::seconds(60)), std::future_status::ready);

    ASSERT_EQ(a.service->SendChatMessages("100002", "100001", kMessages, "第 message "), kMessages);
    const bool allShown = a.Pump([&] { return shown.size() >= static_cast<size_t>(kMessages); }, 240000);
    release.set_value();
    ASSERT_TRUE(allShown) << shown.size() << " shown";
    std::vector<std::wstring> sent;
    for (int n = 1; n <= kMessages; ++n) sent.push_back(L"第 message " + std::to_wstring(n));
    EXPECT_EQ(shown, sent);

    // Queued behind the saves, the query sees all of them, oldest first.
    QueryMessageResult result;
    bool done = false;
    a.Manager().GetHistoryManager().QueryContactHistoryMessage(buddy, 0, kMessages + 1,
                                                              [&](QueryMessageResult& r) {
                                                                  result = r;
                                                                  done = true;
                                                              });
    ASSERT_TRUE(a.Pump([&] { return done; }, 240000));
    ASSERT_EQ(result.Messages.size(), static_cast<size_t>(kMessages));
    std::vector<std::wstring> saved;
    for (const auto& message : result.Messages) {
        saved.push_back(message->text);
        ASSERT_TRUE(message->sender);
        EXPECT_EQ(message->sender->Uri().GetText(), buddy->Uri().GetText());
    }
    EXPECT_EQ(saved, sent);
}

}  // namespace
}  // namespace quillo::e2e
