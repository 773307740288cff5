// Portraits against the HTTP test peer as the portrait application: one download per participant, the checked
// cache and files, the upload, hostile participant ids and the credential kept out of addresses and the log.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/AgentHarness.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/pgroup/PGroupEntities.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::HttpRecordedRequest;
using quillo::test::HttpScriptedReply;
using quillo::test::HttpTestServer;
using quillo::test::ManualQlpClock;

// One server plays both portrait addresses, and the manager's signals are copied into vectors.
// GetPortrait returns true when it can fill the entry from the cache or the file; otherwise it
// returns false, and a download it starts reports through a signal, not through the caller's
// entry. The tests therefore call, pump until the signal or an empty pending list, and call again.
class PortraitManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.SetHandler([this](const HttpRecordedRequest& r) {
            // An upload is answered with the new checksum as text. The blank and the line break
            // around it have to be ignored, so that 321 remains.
            if (r.method == "POST") return HttpScriptedReply::Body(" 321\r\n");
            // Reads the member at each request, so the served picture is the same string the tests
            // compare with.
            return HttpScriptedReply::Body(image);
        });
        agent = std::make_unique<AgentHarness>(context, nullptr, false);
        auto& apps = agent->Manager().GetConfigurationManager().GetSet().httpApplications;
        apps.SetAt(CHttpApplicationsConfiguration::GetPortrait, zqsys::Utf8ToWide(server.Url("/get")));
        apps.SetAt(CHttpApplicationsConfiguration::SetPortrait, zqsys::Utf8ToWide(server.Url("/set")));
        // The characters +, / and = would be changed by URL escaping. The cookie has to carry them
        // as they are.
        agent->Manager().GetLoginManager().SetSessionCredential(L"s3cret+/=");
        contactLink = Portraits().ContactPortraitChanged.connect(
            [this](const ContactPortraitChangedEventArgs& a) { contactEvents.push_back(a); });
        userLink = Portraits().CurrentUserPortraitChanged.connect(
            [this](const CurrentUserPortraitChangedEventArgs& a) { userEvents.push_back(a); });
        contact = std::make_shared<CContact>();
        contact->SetUri(std::wstring(L"sip:100@qlp.example.cn;p=1"));
        contact->SetUserId(L"100");
        // A checksum other than 0, because 0 would never start a download.
        contact->SetPortraitCrc(55);
    }
    CPortraitManager& Portraits() { return agent->Manager().GetPortraitManager(); }

    ManualQlpClock clock;
    CProcessContext context;
    std::string image = "IMAGE-BYTES";
    HttpTestServer server;
    // Declared after the context and the server, and so destroyed before them.
    std::unique_ptr<AgentHarness> agent;
    boost::signals2::scoped_connection contactLink, userLink;
    std::vector<ContactPortraitChangedEventArgs> contactEvents;
    std::vector<CurrentUserPortraitChangedEventArgs> userEvents;
    CContactPtr contact;
};

TEST_F(PortraitManagerTest, TwoCallsMakeOneDownloadThenTheCacheAndTheFileServe) {
    quillo::test::LogCapture log;
    ASSERT_TRUE(log.Started());
    PortraitEntryPtr entry;
    EXPECT_FALSE(Portraits().GetPortrait(entry, contact));
    // The first download is still pending, so this call must join it; the request count of 1 below
    // is the proof.
    EXPECT_FALSE(Portraits().GetPortrait(entry, contact));
    ASSERT_TRUE(agent->Pump([&] { return !contactEvents.empty(); }));
    ASSERT_EQ(server.Requests().size(), 1u);
    const HttpRecordedRequest request = server.Requests()[0];
    // The address is escaped down to the dots, with lower-case hex digits: ":" becomes %3a and "."
    // becomes %2e. Contacts are asked for in size 120.
    EXPECT_EQ(request.target, "/get?Uri=sip%3a100%40qlp%2eexample%2ecn%3bp%3d1&Size=120");
    // The cookie is the one place where the credential may travel; the next check keeps it out of
    // the address.
    EXPECT_EQ(request.Header("Cookie"), "ssic=s3cret+/=");
    EXPECT_EQ(request.target.find("s3cret"), std::string::npos);
    EXPECT_EQ(contactEvents[0].contact, contact);
    EXPECT_EQ(contactEvents[0].entry->crc, 55);
    EXPECT_EQ(contactEvents[0].entry->image, image);

    ASSERT_TRUE(Portraits().GetPortrait(entry, contact));  // from the file
    EXPECT_EQ(entry->image, image);
    ASSERT_TRUE(Portraits().GetPortrait(entry, contact));  // from the cache
    // Neither of the two calls above went to the server.
    EXPECT_EQ(server.Requests().size(), 1u);

    // A new checksum: the file no longer matches and a download starts; checksum 0 never downloads.
    contact->SetPortraitCrc(56);
    // The cache and the file still hold the picture for 55, and the contact now says 56, so
    // neither may serve it.
    EXPECT_FALSE(Portraits().GetPortrait(entry, contact));
    ASSERT_TRUE(agent->Pump([&] { return contactEvents.size() == 2; }));
    EXPECT_EQ(contactEvents[1].entry->crc, 56);
    contact->SetPortraitCrc(0);
    EXPECT_FALSE(Portraits().GetPortrait(entry, contact));
    EXPECT_EQ(server.Requests().size(), 2u);
    // No log line carries the credential.
    const std::wstring logged = log.Finish();
    EXPECT_EQ(logged.find(L"s3cret"), std::wstring::npos) << zqsys::WideToUtf8(logged);
}

// A new checksum that comes while the old one's download runs: the old bytes are dropped and the new picture is
// fetched and reported once; a checksum gone to 0 meanwhile fetches and reports nothing.
TEST_F(PortraitManagerTest, AChecksumChangedWhileItsDownloadRunsGetsTheNewPicture) {
    // The handler holds the counter through a shared pointer, so the counter lasts as long as the
    // handler does.
    auto served = std::make_shared<std::atomic<int>>(0);
    server.SetHandler([served](const HttpRecordedRequest&) {
        // fetch_add returns the value before the increment, so the first request sees 0 and gets
        // "OLD" and every later one gets "NEW".
        return HttpScriptedReply::Body(served->fetch_add(1) == 0 ? "OLD" : "NEW");
    });
    PortraitEntryPtr entry;
    EXPECT_FALSE(Portraits().GetPortrait(entry, contact));
    // Changed before anything is pumped, so the answer for 55 has not been handled yet.
    contact->SetPortraitCrc(56);
    EXPECT_FALSE(Portraits().GetPortrait(entry, contact));  // finds the download of 55 running
    // The event alone would not be enough: an empty pending list shows that no further download is
    // under way, which makes the counts below final.
    ASSERT_TRUE(agent->Pump([&] { return !contactEvents.empty() && Portraits().GetImpl()->pending.empty(); }));
    EXPECT_EQ(server.Requests().size(), 2u);
    // One event for two requests, so the old bytes were dropped silently.
    ASSERT_EQ(contactEvents.size(), 1u);
    EXPECT_EQ(contactEvents[0].entry->crc, 56);
    EXPECT_EQ(contactEvents[0].entry->image, "NEW");
    ASSERT_TRUE(Portraits().GetPortrait(entry, contact));
    EXPECT_EQ(entry->image, "NEW");

    contact->SetPortraitCrc(57);
    EXPECT_FALSE(Portraits().GetPortrait(entry, contact));
    // The download for 57 is already running. When it ends the contact has no picture any more, so
    // nothing is reported and no fourth request follows.
    contact->SetPortraitCrc(0);
    ASSERT_TRUE(agent->Pump([&] { return Portraits().GetImpl()->pending.empty(); }));
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(contactEvents.size(), 1u);
}

TEST_F(PortraitManagerTest, HostileIdsStayInsideAndFailedOrHugeAnswersChangeNothing) {
    auto hostile = std::make_shared<CContact>();
    hostile->SetUri(std::wstring(L"sip:1@qlp.example.cn"));
    // Used as a file name, this id would climb two folders up, which is why the parent folder and
    // the one above it are both searched.
    hostile->SetUserId(L"../../escape");
    hostile->SetPortraitCrc(9);
    PortraitEntryPtr entry;
    EXPECT_FALSE(Portraits().GetPortrait(entry, hostile));
    // The picture is still delivered by signal; only the filing is refused.
    ASSERT_TRUE(agent->Pump([&] { return !contactEvents.empty(); }));
    EXPECT_FALSE(std::filesystem::exists(agent->dataFolder.parent_path() / "escape.dat"));
    EXPECT_FALSE(std::filesystem::exists(agent->dataFolder.parent_path().parent_path() / "escape.dat"));
    EXPECT_FALSE(Portraits().GetPortrait(entry, hostile));  // nothing was filed under that name: it downloads again
    // The pending list has to be empty before the handler is changed, or the second download could
    // get the 404 meant for the contact.
    ASSERT_TRUE(agent->Pump([&] { return contactEvents.size() == 2 && Portraits().GetImpl()->pending.empty(); }));

    server.SetHandler([](const HttpRecordedRequest&) {
        HttpScriptedReply reply;
        reply.status = 404;
        return reply;
    });
    const size_t before = server.Requests().size();
    EXPECT_FALSE(Portraits().GetPortrait(entry, contact));
    // A failed download raises no signal, so the request count and the pending list show that it
    // is over. The entry has to leave that list on failure too, or later calls would wait on it
    // for good.
    ASSERT_TRUE(agent->Pump([&] { return server.Requests().size() == before + 1 && Portraits().GetImpl()->pending.empty(); }));
    // One byte above the limit, the smallest answer that must be turned down.
    server.SetHandler([](const HttpRecordedRequest&) { return HttpScriptedReply::Body(std::string(kMaxPortraitBytes + 1, 'x')); });
    EXPECT_FALSE(Portraits().GetPortrait(entry, contact));
    ASSERT_TRUE(agent->Pump([&] { return Portraits().GetImpl()->pending.empty(); }, 20000));
    EXPECT_EQ(contactEvents.size(), 2u);  // only the hostile id's two downloads
    int32_t crc = 0;
    std::string bytes;
    // Id 100 is the contact's. Neither the 404 nor the oversized body may have left a file under
    // it.
    EXPECT_FALSE(ReadPortraitFile(L"100", AgentHarness::kUserId, crc, bytes));
}

TEST_F(PortraitManagerTest, AnUploadAppliesTheNewChecksumAndReportsOnce) {
    quillo::test::LogCapture log;
    ASSERT_TRUE(log.Started());
    std::vector<int32_t> codes;
    // The true says that the upload was started; its outcome comes later through the completion.
    ASSERT_TRUE(Portraits().UpdateUserPortrait("JPEG", [&](const CAsyncResult& r) { codes.push_back(r.code); }));
    ASSERT_TRUE(agent->Pump([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int32_t>{0});
    const HttpRecordedRequest request = server.Requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/set");
    EXPECT_EQ(request.body, "JPEG");
    EXPECT_EQ(request.Header("Content-Type"), "image/jpeg");
    EXPECT_EQ(request.Header("Cookie"), "ssic=s3cret+/=");
    // The checksum comes from the server's answer " 321\r\n", not from the uploaded bytes.
    EXPECT_EQ(agent->Manager().GetUserManager().GetUser()->GetPortraitCrc(), 321);
    ASSERT_EQ(userEvents.size(), 1u);
    EXPECT_EQ(userEvents[0].entry->crc, 321);
    PortraitEntryPtr entry;
    ASSERT_TRUE(Portraits().GetUserPortrait(entry));
    // The server would hand out IMAGE-BYTES, so this picture can come only from what the upload
    // stored.
    EXPECT_EQ(entry->image, "JPEG");

    // Another participant cannot be uploaded for; a refused upload reports the status.
    EXPECT_FALSE(Portraits().UpdatePortrait(contact, "JPEG", [&](const CAsyncResult& r) { codes.push_back(r.code); }));
    server.SetHandler([](const HttpRecordedRequest&) {
        HttpScriptedReply reply;
        reply.status = 403;
        return reply;
    });
    ASSERT_TRUE(Portraits().UpdateUserPortrait("JPEG", [&](const CAsyncResult& r) { codes.push_back(r.code); }));
    ASSERT_TRUE(agent->Pump([&] { return codes.size() == 2; }));
    // The base 20061000 plus the status 403.
    EXPECT_EQ(codes[1], 20061403);
    EXPECT_EQ(log.Finish().find(L"s3cret"), std::wstring::npos);
}

TEST_F(PortraitManagerTest, AGroupPortraitComesFromAndGoesToTheGroupsOwnAddresses) {
    quillo::test::LogCapture log;
    ASSERT_TRUE(log.Started());
    std::vector<GroupPortraitChangedEventArgs> groupEvents;
    boost::signals2::scoped_connection groupLink = Portraits().GroupPortraitChanged.connect(
        [&](const GroupPortraitChangedEventArgs& a) { groupEvents.push_back(a); });
    // A group brings its own addresses, so the two set in the configuration must stay unused here.
    // The upload address is still empty at this point.
    auto group = std::make_shared<CPersonalGroup>(L"sip:PG5005@qlp.example.cn", L"G");
    group->portraitCrc = 77;
    group->portraitDownloadUrl = zqsys::Utf8ToWide(server.Url("/group/get"));

    // Without an upload address nothing goes up and the completion is never called.
    std::vector<int32_t> codes;
    const auto record = [&](const CAsyncResult& r) { codes.push_back(r.code); };
    EXPECT_FALSE(Portraits().UpdatePortrait(group, "JPEG", record));

    PortraitEntryPtr entry;
    EXPECT_FALSE(Portraits().GetPortrait(entry, group));
    EXPECT_FALSE(Portraits().GetPortrait(entry, group));
    ASSERT_TRUE(agent->Pump([&] { return !groupEvents.empty(); }));
    ASSERT_EQ(server.Requests().size(), 1u);
    // The query has the same form as for a contact, but a group is asked for in size 96.
    EXPECT_EQ(server.Requests()[0].target, "/group/get?Uri=sip%3aPG5005%40qlp%2eexample%2ecn&Size=96");
    EXPECT_EQ(server.Requests()[0].Header("Cookie"), "ssic=s3cret+/=");
    EXPECT_EQ(groupEvents[0].group, group);
    EXPECT_EQ(groupEvents[0].entry->crc, 77);
    EXPECT_EQ(groupEvents[0].entry->image, image);
    // A group's picture is reported through the group signal alone.
    EXPECT_TRUE(contactEvents.empty());
    EXPECT_TRUE(userEvents.empty());
    ASSERT_TRUE(Portraits().GetPortrait(entry, group));  // the file, checked against the group's checksum
    EXPECT_EQ(entry->image, image);
    EXPECT_EQ(server.Requests().size(), 1u);

    // The upload names the group; its answer files the image under the new checksum without an event and leaves
    // the user's checksum alone; the group's next information brings the checksum, and the file serves it.
    group->portraitUploadUrl = zqsys::Utf8ToWide(server.Url("/group/set"));
    // A value unlike the 321 in the answer, so a checksum applied to the user by mistake would
    // show.
    agent->Manager().GetUserManager().GetUser()->SetPortraitCrc(11);
    ASSERT_TRUE(Portraits().UpdatePortrait(group, "GROUP-JPEG", record));
    ASSERT_TRUE(agent->Pump([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int32_t>{0});
    const HttpRecordedRequest upload = server.Requests().at(1);
    EXPECT_EQ(upload.method, "POST");
    // The upload names the group in group-uri, where the download used Uri.
    EXPECT_EQ(upload.target, "/group/set?group-uri=sip%3aPG5005%40qlp%2eexample%2ecn");
    EXPECT_EQ(upload.body, "GROUP-JPEG");
    EXPECT_EQ(upload.Header("Content-Type"), "image/jpeg");
    EXPECT_EQ(upload.Header("Cookie"), "ssic=s3cret+/=");
    EXPECT_EQ(agent->Manager().GetUserManager().GetUser()->GetPortraitCrc(), 11);
    // Still the old checksum: the upload changes the files but not the group object, and the event
    // count stays at the one from the download.
    EXPECT_EQ(group->portraitCrc, 77);
    EXPECT_EQ(groupEvents.size(), 1u);
    EXPECT_TRUE(userEvents.empty());
    // Stands for the group's next information. With 321 in place the file written by the upload
    // matches, and the request count stays at 2, one download and one upload.
    group->portraitCrc = 321;
    ASSERT_TRUE(Portraits().GetPortrait(entry, group));
    EXPECT_EQ(entry->image, "GROUP-JPEG");
    EXPECT_EQ(server.Requests().size(), 2u);

    // A refused group upload reports under the group's base.
    server.SetHandler([](const HttpRecordedRequest&) {
        HttpScriptedReply reply;
        reply.status = 403;
        return reply;
    });
    ASSERT_TRUE(Portraits().UpdatePortrait(group, "GROUP-JPEG", record));
    ASSERT_TRUE(agent->Pump([&] { return codes.size() == 2; }));
    // Group uploads have the base 50291000, so 403 gives 50291403, where the user's own upload
    // gives 20061403.
    EXPECT_EQ(codes[1], 50291403);
    // Goes through every request of this test, so the upload addresses are covered as well as the
    // download.
    for (const HttpRecordedRequest& r : server.Requests()) EXPECT_EQ(r.target.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.Finish().find(L"s3cret"), std::wstring::npos);
}

}  // namespace
}  // namespace zqbiz
