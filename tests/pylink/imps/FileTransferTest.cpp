/*
 * Checks the share-content messages, the file-transfer control items and the relay that passes
 * queued data items on. The fixture gives every test a signed-in agent with one chat session to
 * b@krvn. Outgoing calls are compared with the exact XML the host recorded, while incoming stanzas
 * are fed as text and judged by notifications, by list 2 of the inbox and by the absence of
 * message callbacks. Taking the sent text or the notifications empties them, so an expectation
 * covers only what happened since the last take.
 */
#include "pylink/imps/imps_filetransfer.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_util.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using pylink_test::ScriptedHost;

using Notes = std::vector<std::pair<int, std::string>>;

class FileTransfer : public ::testing::Test {
  protected:
    // The session is added blank and then gets its id and its single participant, both b@krvn,
    // which is why the expected stanzas carry that address.
    void SetUp() override {
        host.SignIn();
        s = imps_dorlan_session_add(a);
        imps_dorlan_session_set_id(a, s, "b@krvn");
        imps_dorlan_session_add_participant(a, s, "b@krvn", nullptr, nullptr, 0);
        s->client_type = 1;
    }
    std::string Sent() { return host.TakeSent(); }
    // Swaps in an empty list, so the next comparison sees only newer notifications.
    Notes TakeNotes() { return std::exchange(host.notifications, {}); }

    ScriptedHost host;
    imps_agent* a = host.agent();
    imps_dorlan_session* s = nullptr;
};

TEST_F(FileTransfer, TheSixShareContentMessages) {
    const char* head = "<message type='chat' to='b@krvn' from='me@krvn' xtype='";
    // Arguments passed as null leave neither an attribute nor an element in the XML.
    imps_dorlan_session_share_content_request(a, s, "p2p", "f.txt", 12, "u1", nullptr, "1.2.3.4:5", "", "80", "F1",
                                              "tcp", 100, nullptr, "m5", nullptr);
    EXPECT_EQ(Sent(), std::string(head) + "share-content' fid='555'><caps modes='tcp' max-size='100'/>"
                                          "<transmit type='p2p'/><file name='f.txt' size='12' url='u1' id='F1' "
                                          "md5='m5'/><p2paddr><public>1.2.3.4:5</public><port>80</port></p2paddr>"
                                          "</message>");
    imps_dorlan_session_share_content_ack(a, s, "F1", nullptr, 100, nullptr, nullptr, nullptr, "M", 3);
    EXPECT_EQ(Sent(), std::string(head) + "share-content-ack' fid='555'><file id='F1'/><caps max-size='100'/>"
                                          "<cseq m='M' id='3'/></message>");
    imps_dorlan_session_share_content_info(a, s, "p2p", "T1", "F1", "f.txt", 12, "u1", nullptr, nullptr, "doc");
    EXPECT_EQ(Sent(), std::string(head) + "share-content-info' fid='555'><transmit type='p2p' session-id='T1'/>"
                                          "<file id='F1' name='f.txt' size='12' url='u1' file-type='doc'/></message>");
    imps_dorlan_session_share_content_accept(a, s, "u1", nullptr, nullptr, nullptr, "F1", nullptr);
    EXPECT_EQ(Sent(), std::string(head) + "share-content-accept' fid='555'><file url='u1' id='F1'/></message>");
    imps_dorlan_session_share_content_cancel(a, s, "u1", "F1", "busy", nullptr);
    EXPECT_EQ(Sent(), std::string(head) + "share-content-cancel' fid='555'><file url='u1' id='F1' reason='busy'/>"
                                          "</message>");
    imps_dorlan_session_share_content_complete(a, s, "u1", nullptr, nullptr);
    EXPECT_EQ(Sent(), std::string(head) + "share-content-complete' fid='555'><file url='u1'/></message>");
    // A cluster session takes no request but a cancel.
    s->is_cluster = 1;
    imps_dorlan_session_share_content_request(a, s, "p2p", "f", 1, "u", nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Sent(), "");
    // The cancel that does go out changes to type clusterchat and carries no from attribute,
    // unlike the chat form above.
    imps_dorlan_session_share_content_cancel(a, s, "u1", nullptr, nullptr, nullptr);
    EXPECT_EQ(Sent(), "<message type='clusterchat' to='b@krvn' xtype='share-content-cancel' fid='555'>"
                      "<file url='u1'/></message>");
}

TEST_F(FileTransfer, ReceivedShareContentAndControlItems) {
    // There is no session with c@krvn yet, so note 18 for the new session comes before note 27
    // with the sender, file name and url.
    host.Feed("<message type='chat' from='c@krvn' xtype='share-content' fid='7'><transmit type='p2p'/>"
              "<file name='f' size='3' url='u9'/></message>");
    EXPECT_EQ(TakeNotes(), (Notes{{18, "1 c@krvn - -"}, {27, "c@krvn f u9"}}));
    // Of these three stanzas only the first reports anything: its file id F becomes note 49. The
    // xtype share-contents is not taken for share-content, and a share-content without a url is
    // dropped.
    host.Feed("<message type='chat' from='c@krvn' xtype='share-content-acknowledged'><file id='F'/></message>");
    host.Feed("<message type='chat' from='c@krvn' xtype='share-contents'><transmit type='p2p'/>"
              "<file name='f' size='3' url='u9'/></message>");
    host.Feed("<message type='chat' from='c@krvn' xtype='share-content'><transmit type='p2p'/><file name='f' "
              "size='3'/></message>");
    EXPECT_EQ(TakeNotes(), (Notes{{49, "F"}}));
    EXPECT_TRUE(host.messages.empty());

    // A seqid of -1 leaves the seqid attribute out of the control element.
    EXPECT_GT(imps_session_send_ft_control(a, s, "T1", "push", -1, nullptr, 0, 0), 0);
    EXPECT_EQ(Sent(), "<message type='ft' to='b@krvn'><control ftid='T1' action='push'/></message>");
    const uint8_t data[] = {0x01, 0xAB};
    EXPECT_EQ(imps_session_send_ft_control(a, s, "T1", "data", 4, data, 2, 1), 1);
    EXPECT_EQ(Sent(), "<message type='ft' to='b@krvn'><control ftid='T1' action='data' seqid='4'><data>01AB</data>"
                      "</control></message>");
    // One byte above the limit is refused as a whole: the call returns 0, and nothing is sent or
    // filed.
    std::vector<uint8_t> big(IMPS_FT_MAX_DATA + 1, 1);
    EXPECT_EQ(imps_session_send_ft_control(a, s, "T1", "data", 5, big.data(), static_cast<int>(big.size()), 1), 0);
    EXPECT_EQ(Sent(), "");

    // Received items: odd hex is invalid, lower-case digits count as 0, no ftid is dropped.
    host.Feed("<message type='ft' from='c@krvn'><control ftid='R' action='push' seqid='2'><data>0a1</data>"
              "</control></message>");
    host.Feed("<message type='ft' from='c@krvn'><control ftid='R' action='data'><data>ab0F</data></control>"
              "</message>");
    host.Feed("<message type='ft' from='c@krvn'><control action='data'/></message>");
    // Three items are one own and two received: the send with a last argument of 1 also filed its
    // item, at index 0, while the send with 0 did not. The received item without ftid is missing.
    ASSERT_EQ(imps_inbox_count(a->inbox, 2), 3);
    EXPECT_STREQ(imps_inbox_get_at(a->inbox, 2, 1)->ft_info->action, "invalid");
    const imps_q_filetransfer_info_t* item = imps_inbox_get_at(a->inbox, 2, 2)->ft_info;
    // The text ab0F makes two bytes: a and b count as 0 and give 0x00, then 0F gives 0x0F.
    ASSERT_EQ(item->data_len, 2);
    EXPECT_EQ(item->data[0], 0);
    EXPECT_EQ(item->data[1], 0x0F);
    // A missing seqid reads back as -1, the same value that omits it when sending.
    EXPECT_EQ(item->seqid, -1);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(FileTransfer, PocAnnouncementsAndThePushRelay) {
    imps_dorlan_session_send_poc(a, s, "ptt://h:1/1_2.amr?session_id=1;message_id=2;sequence_id=0");
    EXPECT_EQ(Sent(), "<message type='chat' to='b@krvn' fid='555' xtype='pocbegin'><x xmlns='jabber:x:oob'>"
                      "<url>ptt://h:1/1_2.amr?session_id=1;message_id=2;sequence_id=0</url></x></message>");
    // A null url turns the announcement into its end form, pocend with an x element that holds no
    // url.
    imps_dorlan_session_send_poc(a, s, nullptr);
    EXPECT_EQ(Sent(), "<message type='chat' to='b@krvn' fid='555' xtype='pocend'><x xmlns='jabber:x:oob'/></message>");

    const uint8_t byte[] = {0x10};
    // These calls file own items at index 0 to 4: the T1 push, then data 0, a T9 item, data 1 and
    // data 2. The T9 item lies between the others to show that the relay goes by ftid and not by
    // position.
    imps_session_send_ft_control(a, s, "T1", "push", -1, nullptr, 0, 1);
    imps_session_send_ft_control(a, s, "T1", "data", 0, byte, 1, 1);
    imps_session_send_ft_control(a, s, "T9", "data", 0, byte, 1, 1);
    imps_session_send_ft_control(a, s, "T1", "data", 1, byte, 1, 1);
    imps_session_send_ft_control(a, s, "T1", "data", 2, byte, 1, 1);
    host.Feed("<message type='ft' from='b@krvn'><control ftid='T1' action='push'/></message>");
    ASSERT_EQ(imps_inbox_count(a->inbox, 2), 6);
    // Throws away what the calls above sent directly, so that relayed() sees only the relay's own
    // output.
    Sent();
    // Runs one tick and returns the sent text up to the quote that closes the seqid value. The
    // search starts 7 characters after the match because seqid=' is 7 characters long.
    auto relayed = [&] {
        imps_ft_relay_tick(a);
        const std::string sent = Sent();
        const size_t at = sent.find("seqid='");
        return at == std::string::npos ? std::string("none") : sent.substr(0, sent.find('\'', at + 7) + 1);
    };
    const std::string prefix = "<message type='ft' to='b@krvn'><control ftid='T1' action='data' seqid='";
    // One tick sends one data item, in seqid order.
    EXPECT_EQ(relayed(), prefix + "0'");
    EXPECT_EQ(relayed(), prefix + "1'");
    EXPECT_EQ(relayed(), prefix + "2'");
    EXPECT_EQ(relayed(), "none");
    // With no item left the own push goes back to next_seqid 0, yet further ticks stay silent
    // until the clock has moved on; after 5 more the sequence starts again at 0.
    EXPECT_EQ(imps_inbox_get_at(a->inbox, 2, 0)->ft_info->next_seqid, 0);
    EXPECT_EQ(relayed(), "none");
    ScriptedHost::now += 5;
    EXPECT_EQ(relayed(), prefix + "0'");
}

}  // namespace
