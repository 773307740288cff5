// The capability masks from the registration answer and the cache file, and the endpoint list the service
// announces, on an agent of the harness (the announcements through the scripted QLP peer).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/capability/CapabilityManager.h"
#include "zqlib/biz/multiclient/MultiClientManager.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::ManualQlpClock;

// The elements belong to the document, so a caller must keep the returned pointer for as long as
// it uses nodes of the tree.
std::unique_ptr<zqsys::xml::CXmlDocument> Parse(const std::wstring& text) {
    auto document = std::make_unique<zqsys::xml::CXmlDocument>();
    document->Parse(text);
    return document;
}

std::wstring Repeat(const std::wstring& piece, size_t count) {
    std::wstring out;
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

class CapabilityTest : public ::testing::Test {
  protected:
    CCapabilityManagerImpl& Caps() { return *agent.Manager().GetCapabilityManager().GetImpl(); }
    // Hands the first element of the text to the manager, as the registration answer would. The
    // local document stays alive during the call.
    bool Load(const std::wstring& userInfo) {
        const auto document = Parse(userInfo);
        return Caps().LoadCapabilities(document->FirstChildElement());
    }

    // Members are built in this order and destroyed in reverse. The agent comes last because it
    // takes the context, and so it is gone before the context is.
    ManualQlpClock clock;
    CProcessContext context;
    AgentHarness agent{context, {}, false};
};

TEST_F(CapabilityTest, ReadsMasksAndCarriers) {
    EXPECT_TRUE(Load(L"<user-info><capability-list basic-caps=\"1F\" contact-caps=\"0x10\">"
                     L"<contact carrier=\"B\" contact-caps=\"ff\"/><contact carrier=\"A\" contact-caps=\"3\"/>"
                     L"<contact carrier=\"C\"/><contact contact-caps=\"7\"/><contact carrier=\"A\" contact-caps=\"4\"/>"
                     L"</capability-list></user-info>"));
    // The masks are hexadecimal, with or without 0x and in either letter case: 1F is 31 and 0x10
    // is 16. The list has no extended-caps, which reads as 0.
    EXPECT_EQ(Caps().GetBasicCaps(), 31u);
    EXPECT_EQ(Caps().GetContactCaps(), 16u);
    EXPECT_EQ(Caps().GetExtendedCaps(), 0u);
    // The last value for a repeated carrier wins, so A ends with 4 and not 3. C has no caps and
    // one contact has no carrier; both are left out.
    const std::map<std::wstring, uint64_t> carriers = {{L"A", 4}, {L"B", 255}};
    EXPECT_EQ(Caps().GetCarrierCaps(), carriers);

    // A node without a list empties the carriers and keeps the masks; so does a missing node.
    EXPECT_FALSE(Load(L"<user-info/>"));
    EXPECT_TRUE(Caps().GetCarrierCaps().empty());
    EXPECT_EQ(Caps().GetBasicCaps(), 31u);
    EXPECT_FALSE(Caps().LoadCapabilities(nullptr));

    struct Case {
        const wchar_t* text;
        uint64_t value;
    };
    // Reading skips leading blanks and stops at the first character that is no hex digit, so 12g
    // gives 0x12, which is 18. Sixteen digits fill the 64 bits; a seventeenth overflows and the
    // result is 0, as it is for empty, null or unreadable text.
    const Case hex[] = {{L"1F", 31},     {L"ffffffffffffffff", ~0ull}, {L"10000000000000000", 0}, {L"", 0},
                        {L"zz", 0},      {L" 0x2a", 42},               {L"12g", 18},              {nullptr, 0}};
    for (const Case& c : hex) EXPECT_EQ(ParseHexCaps(c.text), c.value) << (c.text ? c.text : L"(null)");
}

TEST_F(CapabilityTest, BoundsWhatTheServiceSends) {
    std::wstring list = L"<user-info><capability-list basic-caps=\"1\">";
    // The names run from c1000 to c1299, all of one length and easy to count: c1256 is the 257th.
    for (int i = 0; i < 300; ++i) {
        list += L"<contact carrier=\"c" + std::to_wstring(1000 + i) + L"\" contact-caps=\"1\"/>";
    }
    list += L"<contact carrier=\"" + Repeat(L"x", 1025) + L"\" contact-caps=\"1\"/>";
    // A known carrier is still updated past the bound.
    list += L"<contact carrier=\"c1000\" contact-caps=\"2\"/></capability-list></user-info>";
    EXPECT_TRUE(Load(list));
    // The map stops growing at the bound, and carriers are kept in the order they arrive. That is
    // why c1000 is present and c1256 is not, while the later entry for c1000 still changes its
    // value to 2.
    EXPECT_EQ(Caps().GetCarrierCaps().size(), CCapabilityManagerImpl::kMaxCarriers);
    EXPECT_EQ(Caps().GetCarrierCaps().at(L"c1000"), 2u);
    EXPECT_EQ(Caps().GetCarrierCaps().count(L"c1256"), 0u);
}

TEST_F(CapabilityTest, CacheRoundTripInCarrierOrder) {
    EXPECT_TRUE(Load(L"<user-info><capability-list basic-caps=\"0\" contact-caps=\"10\" "
                     L"extended-caps=\"FFFFFFFFFFFFFFFF\"><contact carrier=\"KRVN\" contact-caps=\"1\"/>"
                     L"<contact carrier=\"A&amp;B\" contact-caps=\"aB\"/></capability-list></user-info>"));
    EXPECT_TRUE(agent.Manager().GetCapabilityManager().GetImpl()->SaveCapabilities());
    const std::wstring saved = LoadUserDataFile(AgentHarness::kUserId, UserFileCapability);
    // Saving normalises the text: the mask digits are lower case, the carriers are in name order
    // and not in the order received, and the ampersand is escaped again. An extra results element
    // wraps the tree.
    EXPECT_EQ(saved,
              L"<results><user-info><capability-list basic-caps=\"0\" contact-caps=\"10\" "
              L"extended-caps=\"ffffffffffffffff\"><contact carrier=\"A&amp;B\" contact-caps=\"ab\" />"
              L"<contact carrier=\"KRVN\" contact-caps=\"1\" /></capability-list></user-info></results>");

    // A list without attributes sets the masks to 0, unlike a node with no list at all, which
    // keeps them. Clearing them first proves that the values below come from the file.
    EXPECT_TRUE(Load(L"<user-info><capability-list/></user-info>"));
    EXPECT_EQ(Caps().GetExtendedCaps(), 0u);
    EXPECT_TRUE(agent.Manager().GetCapabilityManager().LoadCache());
    EXPECT_EQ(Caps().GetContactCaps(), 16u);
    EXPECT_EQ(Caps().GetExtendedCaps(), ~0ull);
    EXPECT_EQ(Caps().GetCarrierCaps().at(L"A&B"), 0xabu);

    // No user id: neither read nor written.
    agent.Manager().GetUserManager().GetUser()->SetUserId(L"");
    EXPECT_FALSE(agent.Manager().GetCapabilityManager().LoadCache());
    // The file is removed under the explicit id, so that the empty text below shows that SaveCache
    // wrote nothing.
    ASSERT_TRUE(DeleteUserDataFile(AgentHarness::kUserId, UserFileCapability));
    agent.Manager().GetCapabilityManager().SaveCache();
    EXPECT_TRUE(LoadUserDataFile(AgentHarness::kUserId, UserFileCapability).empty());

    // A damaged cache reads as none.
    agent.Manager().GetUserManager().GetUser()->SetUserId(AgentHarness::kUserId);
    // The id has to be back in place first; without it LoadCache returns false whatever the file
    // holds.
    ASSERT_TRUE(SaveUserDataFile(AgentHarness::kUserId, UserFileCapability, L"<results><user-info>"));
    EXPECT_FALSE(agent.Manager().GetCapabilityManager().LoadCache());
    // Well-formed XML without the user-info node counts as no cache as well.
    ASSERT_TRUE(SaveUserDataFile(AgentHarness::kUserId, UserFileCapability, L"<results/>"));
    EXPECT_FALSE(agent.Manager().GetCapabilityManager().LoadCache());
}

// Pushes service requests through the scripted peer and records the endpoint list after each one.
// The announcements get no answer, so the number of records is what tells a test that a request
// has been handled.
class MultiClientTest : public ::testing::Test {
  protected:
    // Signal slots run in the order they were connected.
    void SetUp() override {
        // Connected after the manager's handler, so each record shows the state that request left.
        link = agent.Sap().OnRequest.connect([this](const zqprotocol::qlp::TDownlinkQlpPackage&) {
            states.emplace_back(Endpoints().GetSelf(), Endpoints().GetEndpoints().size());
        });
    }
    CMultiClientManagerImpl& Endpoints() { return *agent.Manager().GetMultiClientManager().GetImpl(); }
    // Sends a request with its own call id and adds the event as an N header directly after the
    // first line, which ends at the first line break.
    void Push(const std::string& method, const std::string& event, const std::string& body) {
        std::string request = quillo::test::QlpTestPeer::Request(method, ++callId, 1, body);
        request.insert(request.find("\r\n") + 2, "N: " + event + "\r\n");
        ASSERT_TRUE(agent.Push(request));
    }
    // The count is the total since the start of the test, not the number of requests since the
    // last wait.
    void WaitFor(size_t count) {
        ASSERT_TRUE(AgentHarness::Pump([&] { return states.size() >= count; }));
    }

    ManualQlpClock clock;
    CProcessContext context;
    AgentHarness agent{context};
    int callId = 80;
    std::vector<std::pair<std::wstring, size_t>> states;
    // Declared last and so destroyed first: the slot is disconnected before the records it writes
    // to and the agent it reads from go away.
    boost::signals2::scoped_connection link;
};

TEST_F(MultiClientTest, AnnouncementsReplaceTheList) {
    Push("BN", "UpdateEndpoint",
         "<events><event type=\"EndpointChanged\" self=\"pc-1\"><endpoints>"
         "<endpoint device-id=\"pc-1\" device-type=\"PC\" device-caps=\"3\"/>"
         "<endpoint device-id=\"m-2\" device-type=\"Mobile\"/>"
         "<endpoint device-id=\"m-3\" device-type=\"Mobile\" device-caps=\"\"/>"
         "</endpoints></event></events>");
    WaitFor(1);
    // Three endpoints were sent and two are kept. m-2 has no device-caps attribute and is dropped,
    // while m-3 has an empty one and stays: the attribute must be there but may be empty.
    ASSERT_EQ(Endpoints().GetEndpoints().size(), 2u);
    EXPECT_EQ(Endpoints().GetEndpoints()[0].deviceType, L"PC");
    EXPECT_EQ(Endpoints().GetEndpoints()[0].deviceCaps, L"3");
    EXPECT_EQ(Endpoints().GetEndpoints()[1].deviceId, L"m-3");

    // Other methods, events, types, announcements without "self" and bodies that are no XML change nothing;
    // nothing is answered.
    const size_t received = agent.peer.Received().size();
    const std::string list =
        "<events><event type=\"EndpointChanged\" self=\"x\"><endpoints>"
        "<endpoint device-id=\"x\" device-type=\"PC\" device-caps=\"1\"/></endpoints></event></events>";
    Push("M", "UpdateEndpoint", list);
    Push("BN", "contact", list);
    Push("BN", "UpdateEndpoint", "<events><event type=\"Other\" self=\"x\"/></events>");
    Push("BN", "UpdateEndpoint", "<events><event type=\"EndpointChanged\"/></events>");
    Push("BN", "UpdateEndpoint", "not xml");
    Push("BN", "UpdateEndpoint", "<events/>");
    // "self" without endpoints empties the list.
    Push("BN", "UpdateEndpoint", "<events><event type=\"EndpointChanged\" self=\"pc-2\"/></events>");
    WaitFor(8);
    // states[0] belongs to the first announcement, 1 to 6 to the six requests that must change
    // nothing, and 7 to the one that empties the list.
    for (size_t i = 1; i < 7; ++i) EXPECT_EQ(states[i], std::make_pair(std::wstring(L"pc-1"), size_t{2})) << i;
    EXPECT_EQ(states[7], std::make_pair(std::wstring(L"pc-2"), size_t{0}));
    EXPECT_EQ(agent.peer.Received().size(), received);

    // At most 64 endpoints; over-long texts are skipped.
    std::string many = "<events><event type=\"EndpointChanged\" self=\"pc\"><endpoints>";
    // The over-long id stands in front of the good ones, so d0 at index 0 shows that it was
    // skipped and took no place in the list.
    many += "<endpoint device-id=\"" + std::string(1025, 'x') + "\" device-type=\"PC\" device-caps=\"1\"/>";
    for (int i = 0; i < 100; ++i) {
        many += "<endpoint device-id=\"d" + std::to_string(i) + "\" device-type=\"PC\" device-caps=\"1\"/>";
    }
    Push("BN", "UpdateEndpoint", many + "</endpoints></event></events>");
    WaitFor(9);
    // Of the 100 valid endpoints the first ones are kept until the bound is reached.
    ASSERT_EQ(Endpoints().GetEndpoints().size(), CMultiClientManagerImpl::kMaxEndpoints);
    EXPECT_EQ(Endpoints().GetEndpoints()[0].deviceId, L"d0");
}

}  // namespace
}  // namespace zqbiz
