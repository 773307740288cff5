// The older history's import: the key, the conversion of the reader's rows and the batches handed to the core.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/biz/MessageHistory/OldHistoryImport.h"
#include "tests/support/fakezq/FakeZqCore.h"
#include "tests/support/fakezq/FakeZqHistory.h"

namespace {

using quillo::oldhistory::OldHistoryRow;
using quillo::test::FakeZqCore;

// Rows built from equal arguments are equal in every field, which the repeated row below relies
// on. The default time is 2010-01-01 00:00 UTC.
OldHistoryRow Row(std::string type, std::string sender, std::string receivers, std::string names, int64_t time = 1262304000,
                  std::string text = "hi") {
    return OldHistoryRow{type, sender, "S", text, receivers, names, time};
}

TEST(OldHistoryImport, TheKeyIsTheTemplateAroundTheDigestOfNumberAndSuffix) {
    const std::string key = OldHistoryImport::MakeKey(L"360000001");
    // 14 characters of prefix, 32 of digest and 14 of suffix make 60, hence the cuts at 14 and 46
    // below.
    ASSERT_EQ(key.size(), 60u);
    EXPECT_EQ(key.substr(0, 14), "quillo-old-db:");
    EXPECT_EQ(key.substr(46), ":history-key-1");
    EXPECT_EQ(key.substr(14, 32).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(OldHistoryImport::MakeKey(L"360000002"), key);
}

TEST(OldHistoryImport, RowsBecomeRecordsWithAddressesAndStableIds) {
    const std::map<std::wstring, std::wstring> addresses{{L"100", L"sip:100@q"}, {L"200", L"sip:200@q"}};
    const std::vector<OldHistoryRow> rows = {
        Row("PCMSG", "100@old.example", "200@x;;300", "Bob"),  // mapped sender, two receivers, one name
        Row("TRANSFILE", "999", "", ""),                       // unknown sender stays bare, no receivers
        Row("PCGROUP", "200", "PG1234567890", "Team"),
        Row("PCGROUP", "200", "PG12ab", "Bad"),  // not a group number: left out
        Row("OTHER", "1", "2", "N"),
        Row("PCMSG", "1", "2", "N", INT64_MAX),  // no local time: left out
        Row("PCMSG", "100@old.example", "200@x;;300", "Bob"),  // equal to the first
    };
    const auto messages = OldHistoryImport::Convert(L"360000001", addresses, rows);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].type, 1);
    EXPECT_EQ(messages[0].senderUri, L"sip:100@q");
    // The empty part between the two semicolons yields no receiver. Names pair up by position, so
    // the second receiver gets an empty name.
    EXPECT_EQ(messages[0].receivers,
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"Bob", L"sip:200@q"}, {L"", L"300"}}));
    EXPECT_EQ(messages[1].senderUri, L"999");
    EXPECT_TRUE(messages[1].receivers.empty());
    EXPECT_EQ(messages[2].type, 0xF000);
    // The group id is what follows the "PG" prefix.
    EXPECT_EQ(messages[2].groupId, L"1234567890");
    EXPECT_EQ(messages[2].groupName, L"Team");
    EXPECT_NE(messages[3].id, messages[0].id);
    EXPECT_EQ(messages[0].id.size(), 36u);
    // Converting the same rows again must give the same ids, so an id has to follow from the input
    // and cannot be random.
    const auto again = OldHistoryImport::Convert(L"360000001", addresses, rows);
    for (size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(again[i].id, messages[i].id);
}

// Gives each test an agent, an empty list of recorded imports and a real file whose removal can be
// observed. The list is cleared because it is shared between tests.
class OldHistoryBatches : public ::testing::Test {
protected:
    void SetUp() override {
        core.agents.insert(1);
        quillo::test::HistoryImports().clear();
        file = std::filesystem::temp_directory_path() / ("quillo-msgdb-" + std::to_string(::getpid()));
        // The temporary stream closes at the end of this statement, so the file exists on disk
        // before an import starts.
        std::ofstream(file) << "db";
    }
    void TearDown() override {
        // The import's state is static, so it is stopped here to keep it from reaching into the
        // next test.
        OldHistoryImport::Stop();
        // Removing a file that an import has already deleted is no error; it just returns false.
        std::filesystem::remove(file);
    }
    static std::vector<OldHistoryMessage> Messages(size_t n) {
        std::vector<OldHistoryMessage> messages(n);
        for (size_t i = 0; i < n; ++i) messages[i].id = L"m" + std::to_wstring(i);
        return messages;
    }
    // Completes the oldest waiting batch with the result; its size.
    size_t Complete(int32_t result) {
        auto& imports = quillo::test::HistoryImports();
        if (imports.empty()) return 0;
        // The call is copied and taken off the list before its completion runs, because the
        // completion can queue the next batch in the same list and invalidate a reference into it.
        auto call = imports.front();
        imports.erase(imports.begin());
        _ZqAsyncArgs args = call.args;
        args.result = result;
        call.completion(args);
        return call.messages.size();
    }
    FakeZqCore core;
    std::filesystem::path file;
};

TEST_F(OldHistoryBatches, TheFileGoesOnlyAfterEveryBatchSucceeded) {
    // 2500 messages go out as 1000, 1000 and 500, each batch following the completion of the one
    // before.
    OldHistoryImport::ImportConverted(1, file.string(), Messages(2500));
    EXPECT_EQ(Complete(0), 1000u);
    EXPECT_EQ(Complete(-1), 1000u);  // a failed batch: the rest still goes, the file stays
    EXPECT_EQ(Complete(0), 500u);
    EXPECT_FALSE(OldHistoryImport::Running());
    EXPECT_TRUE(std::filesystem::exists(file));

    // Exactly 1000 messages make one full batch with no empty one after it, so a single success is
    // enough to delete the file.
    OldHistoryImport::ImportConverted(1, file.string(), Messages(1000));
    EXPECT_EQ(Complete(0), 1000u);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(OldHistoryBatches, AStoppedImportCallsTheCoreNoMore) {
    OldHistoryImport::ImportConverted(1, file.string(), Messages(1500));
    // The remaining 500 messages wait for the first batch to complete.
    ASSERT_EQ(quillo::test::HistoryImports().size(), 1u);
    OldHistoryImport::Stop();
    core.ClearLines();
    // The late success arrives after the stop: it must neither send the other 500 messages nor
    // delete the file.
    Complete(0);
    EXPECT_EQ(core.Count(L"ZqImportHistoryMessages"), 0u);
    EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
