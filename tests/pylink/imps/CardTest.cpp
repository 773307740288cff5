// Card requests and card answers: own cards, requested cards, unrequested cards and probes.
#include "pylink/imps/imps_card_request.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_machine.h"
#include "pylink/imps/imps_ucfg.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"
#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pylink_test {
namespace {

using Notes = std::vector<std::pair<int, std::string>>;

// Runs each test on a signed-in agent. The pools "P" and "PP" are set so that they can be
// recognised in requests to the own main and PE addresses.
class Cards : public ::testing::Test {
protected:
    void SetUp() override {
        host.SignIn();
        imps_str_set(&agent->self_pool, "P");
        imps_str_set(&agent->pe_self_pool, "PP");
    }
    // Returns what the agent sent in reply, together with anything still waiting from before. A
    // test that has already caused output must take it first if it wants to see the reply alone.
    std::string Feed(const std::string& xml) {
        host.Feed(xml);
        return host.TakeSent();
    }
    ScriptedHost host;
    // Must stay below host: members are initialised in the order of their declaration, and this
    // one is obtained from host.
    imps_agent* agent = host.agent();
};

TEST_F(Cards, RequestsAreExact) {
    struct Case {
        std::function<int()> call;
        std::string expected;
    };
    // A request for the own card carries the own pool and a version, while one for somebody else
    // has neither. A probe without an address expects an empty text, meaning that nothing is sent.
    const Case cases[] = {
        {[&] { return imps_send_vcard_request(agent, "me@krvn"); },
         "<iq type='get' to='me@krvn' tl='P'><query xmlns='vcard-temp' version='0'/></iq>"},
        {[&] { return imps_send_vcard_request(agent, "x@krvn"); },
         "<iq type='get' to='x@krvn'><query xmlns='vcard-temp'/></iq>"},
        {[&] { return imps_send_vcard_probe(agent, "9@ean.krvn"); },
         "<iq type='get' to='9@ean.krvn' massopt='1'><query xmlns='vcard-temp' type='probe' jid='9@ean.krvn'/></iq>"},
        {[&] { return imps_send_vcard_probe(agent, nullptr); }, ""},
        {[&] {
             // The portrait path is cut to its last part, so "a/b/p.png" goes out as "p.png". The
             // sex value 3 is not sent, while the 1 in the next case is.
             return imps_set_my_vcard(agent, "N", 3, nullptr, "a/b/p.png", nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, "e@x", nullptr, nullptr);
         },
         "<iq type='set' to='555@ean.krvn' tl='PP'><query xmlns='vcard-temp'><nickname>N</nickname>"
         "<portrait>p.png</portrait><email>e@x</email></query></iq>"},
        {[&] {
             // The empty portrait is left out just like the null arguments, so it does not appear
             // as an empty element.
             return imps_set_my_vcard(agent, nullptr, 1, nullptr, "", nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
         },
         "<iq type='set' to='555@ean.krvn' tl='PP'><query xmlns='vcard-temp'><sex>1</sex></query></iq>"},
        {[&] {
             // Unlike the personal card, the enterprise card keeps the portrait path as given,
             // "a/p". It goes to the main address with the main pool.
             return imps_set_my_ent_vcard(agent, "i", nullptr, nullptr, "1", nullptr, "2", nullptr, nullptr, nullptr,
                                          "a/p");
         },
         "<iq type='set' to='me@krvn' tl='P'><query xmlns='vcard-temp'><impresa>i</impresa><phone>1</phone>"
         "<otherphone>2</otherphone><portrait>a/p</portrait></query></iq>"},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(host.TakeSent(), c.expected);
    }
    // The machine identity goes out as the text of "id2".
    char id[33] = {};
    // The check runs only where the machine can supply an identity, so a system without one does
    // not fail the test.
    if (imps_machine_id(id, sizeof id) == 1) {
        EXPECT_GT(imps_set_b_vcard(agent), 0);
        EXPECT_EQ(host.TakeSent(), std::string("<iq type='set'><query xmlns='jabber:iq:bvcard'><id2>") + id +
                                       "</id2></query></iq>");
    }
}

TEST_F(Cards, PortraitAndUploadAddresses) {
    // Without a dispatch configuration there is no base address and the result is null. The tree
    // set on the next line supplies getportraiturl, after which the address can be built.
    EXPECT_EQ(imps_q_get_portrait_download_url(agent, "7", 96), nullptr);
    agent->dispatch_tree = iks_tree("<r><config><getportraiturl>http://h/p</getportraiturl></config></r>", 0, nullptr);
    EXPECT_STREQ(imps_q_get_portrait_download_url(agent, "7", 96), "http://h/p?Uri=sip:7@krvn&Size=96&c=");
    // Until this is set, the address ends in an empty "c=". The value is read when the address is
    // built, so the next call already ends in "c=S".
    imps_str_set(&agent->ssic, "S");
    EXPECT_STREQ(imps_q_get_portrait_download_url(agent, "7", 1), "http://h/p?Uri=sip:7@krvn&Size=1&c=S");
    // A number of 80 digits gives null rather than a shortened address, and so does a missing
    // number.
    EXPECT_EQ(imps_q_get_portrait_download_url(agent, std::string(80, '7').c_str(), 1), nullptr);
    EXPECT_EQ(imps_q_get_portrait_download_url(agent, nullptr, 1), nullptr);
    EXPECT_EQ(imps_q_get_self_portrait_changed(agent), 0);
    std::snprintf(agent->upload_base_url, sizeof agent->upload_base_url, "http://u/");
    // Just the file name is joined to the base address, with the space written as %20. The
    // directory "/tmp/" must not appear.
    EXPECT_STREQ(imps_get_upload_link(agent, "/tmp/a b.png"), "http://u/a%20b.png");
}

TEST_F(Cards, OwnCardsFillTheRecordsAndResendPresenceOnlyOnAChange) {
    const std::string card = "<iq type='result' from='me@krvn'><query xmlns='vcard-temp' version='v2'>"
                             "<nickname>Me</nickname><impresa>hi</impresa><wid>w</wid><smsleft>1.0.0</smsleft>"
                             "<config version='c1'><phrases><phrase content='a'/><phrase content='b'/>"
                             "<phrase content='c'/></phrases></config></query></iq>";
    // The first card changes the stored data, so presence goes out again. Feeding the same card
    // below sends nothing but is still reported, hence two notes with code 2.
    EXPECT_NE(Feed(card).find("<presence"), std::string::npos);
    EXPECT_STREQ(agent->self->nickname, "Me");
    EXPECT_STREQ(agent->self->wid, "w");
    EXPECT_STREQ(agent->login_name, "Me");
    EXPECT_STREQ(agent->params.info_version, "v2");
    EXPECT_EQ(imps_q_get_ucfg_phrase_count(agent), 3);
    EXPECT_EQ(imps_q_get_ucfg_custom_status_count(agent), 0);
    // The text "1.0.0" yields 0, so the reader does not simply take the leading number.
    EXPECT_EQ(imps_vcard_get_sms(agent->self), 0);
    EXPECT_EQ(Feed(card), "");
    EXPECT_EQ(host.notifications, (Notes{{2, "Me"}, {2, "Me"}}));

    // A configuration of the stored version changes nothing; statuses read their show words.
    imps_q_set_ucfg_phrases(agent, nullptr, 0);
    host.TakeSent();
    Feed("<iq type='result' from='me@krvn'><query xmlns='vcard-temp'><config version='c1'><phrases>"
         "<phrase content='z'/></phrases></config></query></iq>");
    EXPECT_EQ(imps_q_get_ucfg_phrase_count(agent), 0);
    // The version is new, so this configuration is taken over. A status without ssid gets -1,
    // "busy" reads as 0 and "dnd" as 5.
    Feed("<iq type='result' from='me@krvn'><query xmlns='vcard-temp'><config version='c2'><selfstatus>"
         "<def show='busy' xshow='x'/><def ssid='1' show='dnd' xshow='y'/></selfstatus></config></query></iq>");
    EXPECT_EQ(imps_q_get_ucfg_custom_status(agent, 0)->ssid, -1);
    EXPECT_EQ(imps_q_get_ucfg_custom_status(agent, 0)->show, 0);
    EXPECT_EQ(imps_q_get_ucfg_custom_status(agent, 1)->show, 5);
    EXPECT_STREQ(agent->params.card_version, "c2");

    // The PE card derives its ids from the address and goes to the PE record.
    Feed("<iq type='result' from='555@ean.krvn'><query xmlns='vcard-temp'><nickname>Pe</nickname></query></iq>");
    EXPECT_STREQ(agent->pe_self->nickname, "Pe");
    EXPECT_STREQ(agent->pe_self->fid, "555");
}

TEST_F(Cards, RequestedCardsGoToTheirCallbackOnce) {
    // The callback is a lambda without captures, as a plain function pointer requires, so the list
    // it fills has to be static. It is cleared because a static list keeps its content when the
    // test is run again in the same process.
    static std::vector<std::string> got;
    got.clear();
    imps_get_vcard(agent, "b@krvn", [](imps_vcard* card, void*) {
        got.push_back(std::string(card->user_id) + " " + imps_str(card->nickname) + " " + imps_str(card->mp));
    });
    host.TakeSent();
    const std::string answer = "<iq type='result' from='b@krvn'><query xmlns='vcard-temp'><nickname>B</nickname>"
                               "<mp>13900000000</mp></query></iq>";
    Feed(answer);
    // The first answer used up the callback. The second one, though identical, must not call it
    // again, so the list holds one entry.
    Feed(answer);
    EXPECT_EQ(got, (std::vector<std::string>{"b@krvn B 13900000000"}));
}

TEST_F(Cards, UnrequestedCardsApplyOnlyWhenPendingOrAwaited) {
    std::vector<std::string> presences;
    static std::vector<std::string>* seen = &presences;
    // Counts how often a card takes effect. The card is fed three times below, and two calls are
    // expected: one for the awaited card and one for the pending address.
    imps_agent_set_presence_status_cb(agent, [](uint8_t, uint8_t, uint32_t mask, uint32_t, const imps_buddy_ref* ref,
                                                void*) {
        seen->push_back(std::string(ref->buddy->jid) + " " + std::to_string(mask) + " " + imps_str(ref->buddy->nickname));
    });
    imps_group* group = imps_contacts_add_group(agent->contacts, "G", 1, nullptr);
    imps_contacts_insert_ref(agent->contacts, imps_contacts_get_or_create_buddy(agent->contacts, "b@krvn", nullptr),
                             group);
    ASSERT_NE(imps_find_buddy(agent, "b@krvn"), nullptr);
    const std::string card =
        "<iq type='set' from='b@krvn'><query xmlns='vcard-temp'><nickname>B</nickname></query></iq>";
    Feed(card);
    EXPECT_TRUE(presences.empty());
    // The flag is good for one card and is back at 0 afterwards. The next feed therefore needs its
    // own permission, given by the pending address.
    agent->card_awaited = 1;
    Feed(card);
    EXPECT_EQ(agent->card_awaited, 0);
    imps_pending_jid_add(agent, "b@krvn");
    Feed(card);
    EXPECT_EQ(presences.size(), 2u);
}

TEST_F(Cards, ProbeAnswersCreateRecordsOnlyForProbesTheAgentSent) {
    const std::string main = "<iq type='result' from='7@krvn' fl='F'><query xmlns='vcard-temp' type='probe' "
                             "fid='7' status='1'><nickname>Seven</nickname><message>1</message></query></iq>";
    const std::string pe = "<iq type='result' from='8@ean.krvn' fl='G'><query xmlns='vcard-temp'>"
                           "<nickname>Eight</nickname></query></iq>";
    // No probe has been sent yet, so both answers are reported but must create no record. The same
    // two texts are fed again after the probes, which leaves the probe as the sole difference.
    Feed(main);
    Feed(pe);
    EXPECT_EQ(imps_find_ent_buddy(agent, "7@krvn"), nullptr);
    EXPECT_EQ(imps_find_detached_buddy(agent, "8@ean.krvn"), nullptr);
    EXPECT_EQ(host.notifications.size(), 2u);
    EXPECT_EQ(host.notifications[0].first, 34);

    imps_send_vcard_probe(agent, "7@krvn");
    imps_send_vcard_probe(agent, "8@ean.krvn");
    Feed(main);
    Feed(pe);
    const imps_ent_buddy* p = imps_find_ent_buddy(agent, "7@krvn");
    ASSERT_NE(p, nullptr);
    // The new record is filled from the answer: its pool comes from the fl attribute and the
    // message permission from the message element. The superior value 0 is expected although the
    // answer says nothing about it.
    EXPECT_EQ(p->superior, 0);
    EXPECT_STREQ(p->pool, "F");
    EXPECT_EQ(p->permission_from.message, 1);
    const imps_buddy_ref* d = imps_find_detached_buddy(agent, "8@ean.krvn");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->buddy->nickname, "Eight");
    EXPECT_EQ(d->buddy->friend_type, 3);
    // The probe is answered once; later answers only report.
    Feed("<iq type='result' from='9@ean.krvn'><query xmlns='vcard-temp'/></iq>");
    EXPECT_EQ(imps_find_detached_buddy(agent, "9@ean.krvn"), nullptr);
    // The probes in flight are bounded.
    for (int i = 0; i < 300; ++i) {
        // Each round uses a new address, so 300 different probes are asked for with no answer in
        // between. The count must stop at IMPS_PROBES_IN_FLIGHT instead of growing with them.
        imps_send_vcard_probe(agent, ("p" + std::to_string(i) + "@krvn").c_str());
    }
    EXPECT_EQ(agent->probes.count, IMPS_PROBES_IN_FLIGHT);
}

}  // namespace
}  // namespace pylink_test
