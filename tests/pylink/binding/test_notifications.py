"""NotificationType numbers, and the AskNotification and ChatroomCommand copies the library's notifications carry."""
import copy
import unittest

import pylink
import pylink_testhost

ASK_WORDS = {"user_id": "2@krvn", "fid": "1002", "tid": "13900000002", "prompt": "hello", "nickname": "Two",
             "tl": "tl-2", "cluster_id": "c1@cluster.krvn", "sex": "F", "area": "BJ", "desc": "d", "check": "ck"}
# name: (value on the record above, on a record whose texts are all null)
ASK_TABLE = {
    "UserId": ("2@krvn", ""), "Fid": ("1002", ""), "fid": ("1002", ""), "Tid": ("13900000002", ""),
    "tid": ("13900000002", ""), "Prompt": ("hello", ""), "Nickname": ("Two", ""), "tl": ("tl-2", ""),
    "clusterid": ("c1@cluster.krvn", ""), "HasDetailed": (1, 0), "Sex": ("F", ""), "Age": (33, -1),
    "Area": ("BJ", ""), "Desc": ("d", ""), "Check": ("ck", ""),
}


class NotificationTest(unittest.TestCase):
    def setUp(self):
        self.host = pylink_testhost.TestHost()

    def tearDown(self):
        self.host.Destroy()
        self.assertEqual(pylink_testhost.LiveHandles(), 0)

    def test_notification_type_numbers(self):
        T = pylink.NotificationType
        self.assertEqual(len(T.values), 95)
        self.assertEqual((T.PwdChanged, T.qClusterInvite, T.StandloneClusterVcard, T.TimingSmsModifySuccessed,
                          T.GroupSmsResponse), (1, 26, 41, 98, 103))
        self.assertEqual(sorted(set(range(1, 104)) - set(T.values)), [11, 12, 13, 16, 17, 19, 20, 65])
        self.assertFalse(hasattr(pylink, "PwdChanged"))
        self.assertIsInstance(T.qNudge, int)

    def test_ask_table(self):
        full = pylink_testhost.AskRecord(ASK_WORDS, 1, 33)
        blank = pylink_testhost.AskRecord({}, 0, -1)
        for name, (value, blank_value) in ASK_TABLE.items():
            with self.subTest(name=name):
                self.assertEqual(getattr(full, name), value)
                self.assertEqual(getattr(blank, name), blank_value)
                with self.assertRaises(AttributeError):
                    setattr(full, name, value)
        self.assertEqual(pylink.AskNotification(full), full)
        self.assertEqual(copy.copy(full), full)
        self.assertNotEqual(full, blank)
        self.assertEqual(hash(pylink.AskNotification(full)), hash(full))
        self.assertIn("2@krvn", repr(full))
        with self.assertRaises(TypeError):
            pylink.AskNotification()
        with self.assertRaises(TypeError):
            pylink.AskNotification(pylink_testhost.TestHost)

    def test_subscription_ask_from_a_presence(self):
        raised = self.host.Receive("<presence type='subscribe' from='2@krvn/pc' fl='tl-2'><fid>1002</fid>"
                                   "<mp>13900000002</mp><status>\u4f60\u597d</status></presence>")
        self.assertEqual([kind for kind, _ in raised], [pylink.NotificationType.SubscriptionAsk])
        kind, ask = raised[0]
        self.assertIsInstance(kind, pylink.NotificationType)
        self.assertEqual((ask.UserId, ask.Fid, ask.tid, ask.Prompt, ask.tl, ask.Nickname),
                         ("2@krvn", "1002", "13900000002", "\u4f60\u597d", "tl-2", ""))
        self.host.Destroy()
        self.assertEqual(ask.UserId, "2@krvn")  # a copy: it outlives the agent

    def test_cast_url_ask(self):
        raised = self.host.Receive("<iq type='result' from='user@example.com' id='1'>"
                                   "<query xmlns='imps:cast:casturl'><item jid='3@krvn' casturl='http://c/3'/>"
                                   "</query></iq>")
        self.assertEqual(len(raised), 1)
        kind, ask = raised[0]
        self.assertEqual((kind, ask.UserId, ask.Prompt, ask.Fid), (pylink.NotificationType.CasturlAsk, "3@krvn",
                                                                    "http://c/3", ""))

    def test_chatroom_commands(self):
        self.host.SetChatrooms("<query><item jid='r1@conference.imps' name='Room'/></query>")
        cases = [("none", "<status code='307'/>", pylink.NotificationType.ChatroomKickout, 307),
                 ("outcast", "<status/>", pylink.NotificationType.ChatroomForbidden, 0)]
        for affiliation, status, kind, code in cases:
            with self.subTest(affiliation=affiliation):
                self.host.Receive("<presence from='r1@conference.imps/me'><show>chat</show></presence>")
                raised = self.host.Receive(
                    "<presence type='unavailable' from='r1@conference.imps/me'><x xmlns='http://jabber.org/protocol/muc#user'>"
                    "<item affiliation='%s' role='none'><actor jid='boss@krvn'/><reason>spam</reason></item>%s"
                    "</x></presence>" % (affiliation, status))
                self.assertEqual(len(raised), 1)
                got_kind, command = raised[0]
                self.assertEqual((got_kind, command.Actor, command.StatusCode, command.Reason),
                                 (kind, "boss@krvn", code, "spam"))
                self.assertEqual(pylink.ChatroomCommand(command), command)
                self.assertIn("boss@krvn", repr(command))
                with self.assertRaises(AttributeError):
                    command.Reason = "x"


if __name__ == "__main__":
    unittest.main()
