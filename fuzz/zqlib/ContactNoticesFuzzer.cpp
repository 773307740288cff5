// Feeds arbitrary bodies to the contact list's notice handlers and answer parsers: BN notices of the three events
// it listens to, the answers of every member of its request family, the registration answer's list, a contact
// record and both caches. The agent's main connection is a stand-in that answers each request at once with the
// input. The first byte picks the reader; the rest is the body. Nothing may crash, hang, throw out or grow.
#include <boost/make_shared.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/zqlib/BizFuzz.h"
#include "fuzz/zqlib/FuzzAgent.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/protocol/qlp/QlpClock.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/protocol/qlp/QlpUserAgent.h"
#include "zqlib/sys/util/Exception.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace {

using quillo::fuzz::Guarded;
using quillo::fuzz::Text;

using namespace zqprotocol::qlp;

// Signs the session in and then gives it a small contact list that the requests below refer to by
// id: groups 3 and 5, buddy 100 in group 3, buddy 101 with no group, chat friend 200 and blocked
// contact 300. Changing these ids means changing the switch too, or its requests miss their
// targets.
struct Agent : quillo::fuzz::FuzzAgent {
    Agent() {
        zqbiz::CAccountManager& manager = *session->GetAccountManager();
        // No portrait application: a record's new portrait checksum must not send the fuzzer onto the network.
        if (manager.GetConfigurationManager().HasSet()) {
            manager.GetConfigurationManager().GetSet().httpApplications.SetAt(
                zqbiz::CHttpApplicationsConfiguration::GetPortrait, L"");
        }
        SignIn();
        const std::wstring list =
            L"<results><user-info><contact-list version=\"1\"><buddy-lists><buddy-list id=\"3\" name=\"a\"/>"
            L"<buddy-list id=\"5\" name=\"b\"/></buddy-lists><buddies><b i=\"100\" u=\"sip:100@x.test\" l=\"3\"/>"
            L"<b i=\"101\" u=\"tel:13800000101\"/></buddies><chat-friends><c i=\"200\" u=\"sip:200@x.test\"/>"
            L"</chat-friends><blacklist><blocked u=\"sip:300@x.test\" i=\"300\"/></blacklist></contact-list>"
            L"</user-info></results>";
        zqsys::xml::CXmlDocument document;
        document.Parse(list);
        Contacts().ApplyRegisteredContactList(document.FirstChildElement());
    }
    zqbiz::CContactManager& Contacts() { return Manager().GetContactManager(); }
};

// One agent serves all inputs of the process, so contacts and groups changed by one input stay
// changed for the next; a result may therefore depend on the inputs before it.
Agent& TheAgent() {
    static Agent agent;
    return agent;
}

}  // namespace

// Turns the first byte into one of twenty readers and the rest into the body. Cases 0 to 2 raise
// the body as a notice, 3 to 15 send a request that gets it as the answer, 16 and 17 parse it
// directly, and 18 and 19 load it from a cache file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Agent& agent = TheAgent();
    zqbiz::CContactManager& contacts = agent.Contacts();
    zqbiz::CContactManagerImpl& impl = *contacts.GetImpl();
    const std::wstring body = quillo::fuzz::Text(data + 1, size - 1);
    const uint8_t pick = data[0];
    auto answer = std::make_shared<CQlpResponse>(200, L"OK");
    answer->body = body;
    // Set before the switch because the connection answers during the request call itself; set
    // later, a request would meet the answer of the previous input.
    agent.connection->answer = answer;
    // Looked up afresh for each input, since an earlier one may have removed these contacts; the
    // delete and move cases do nothing when theirs is gone.
    const zqbiz::CContactPtr ann = contacts.GetCollection().FindContactByUserId(L"100");
    const zqbiz::CContactPtr chat = contacts.GetCollection().FindContactByUserId(L"200");
    switch (pick % 20) {
        case 0:
        case 1:
        case 2: {
            // The case number is the index here: first byte 41 gives 41 % 20 = 1, so the body
            // arrives as a PresenceV4 notice. A new event needs both a case label and an entry.
            static const wchar_t* const kEvents[] = {L"contact", L"PresenceV4", L"SyncUserInfoV4"};
            auto request = std::make_shared<CQlpRequest>(L"BN", L"sip:916098834@x.test");
            request->AddHeader(new CQlpEventHeader(kEvents[pick % 20]));
            request->body = body;
            agent.connection->Raise(request);
            break;
        }
        case 3: contacts.GetContactInfo(ann ? ann : chat, {}); break;
        case 4: contacts.AddBuddy(L"d", {L"sip:400@x.test", L"tel:1390"}, {}, 0, 3, {}); break;
        case 5: impl.AddChatFriend(L"sip:401@x.test", {}); break;
        case 6: if (ann) contacts.DeleteContact(ann, {}); break;
        case 7: if (chat) contacts.DeleteContact(chat, {}); break;
        case 8: if (ann) contacts.MoveContactToGroup(3, 5, {}, ann); break;
        case 9: contacts.AddContactGroup(L"g", {}); break;
        case 10: contacts.DelContactGroup(5, {}); break;
        case 11: contacts.UpdateContactGroupName(3, L"n", {}); break;
        case 12: contacts.BlockContact(L"sip:402@x.test", L"", {}); break;
        case 13: contacts.UnblockContact(L"300", {}); break;
        // The byte also varies the fourth argument: 14, 34 and 54 all reach this case and pass 2,
        // 1 and 0.
        case 14: contacts.HandleContactRequest(nullptr, {}, L"403", pick % 3, L"", 0, 1); break;
        case 15: contacts.InviteUser(L"1390", nullptr, 0, {}); break;
        case 16:
            // The body is parsed here in the target, so a refusal of malformed XML has to be
            // caught here. The request cases above run without Guarded: an exception leaving them
            // fails the run.
            quillo::fuzz::Guarded([&] {
                zqsys::xml::CXmlDocument document;
                document.Parse(body);
                contacts.ApplyRegisteredContactList(document.FirstChildElement());
            });
            break;
        case 17:
            quillo::fuzz::Guarded([&] {
                zqsys::xml::CXmlDocument document;
                document.Parse(body);
                impl.ApplyContactRecord(document.FirstChildElement(), pick % 2 == 0);
            });
            break;
        case 18:
        case 19:
            // Remainder 18 writes the body as the contacts file and 19 as the contacts info file;
            // the other file stays as it was, so a load can meet a pair from different inputs.
            zqbiz::SaveUserDataFile(L"1", pick % 20 == 18 ? zqbiz::UserFileContacts : zqbiz::UserFileContactsInfo, body);
            // The flag is cleared because the agent already holds a list, and the load should
            // start as if none had been read.
            impl.listLoaded = false;
            contacts.LoadCachedContacts();
            break;
    }
    return 0;
}
