"""Agent method families: one row per method with the call and what it sends (elements and attributes), the opt,
None and list or dict conversions, and the readers over the agent's lists."""
import re
import time
import unittest

import pylink
import pylink_testhost
from test_agent import Recorder, signed_in

CT = pylink.ClientType


def sent(agent):
    data = b"".join(d for _, _, d in agent.sent).decode()
    agent.sent.clear()
    return data


class Family(unittest.TestCase):
    def setUp(self):
        self.a = signed_in(Recorder())

    def tearDown(self):
        self.a.Destroy()
        self.assertEqual(pylink_testhost.LiveAgents(), 0)

    def check(self, rows):
        """rows: (name, call, texts that must be sent, texts that must not); an empty list: nothing sent."""
        for name, call, present, absent in rows:
            with self.subTest(name=name):
                call(self.a)
                text = sent(self.a)
                if not present:
                    self.assertEqual(text, "", name)
                for piece in present:
                    self.assertIn(piece, text, name)
                for piece in absent:
                    self.assertNotIn(piece, text, name)


class Contacts(Family):
    def test_requests(self):
        self.check([
            ("AddGroup", lambda a: a.AddGroup("friends"), ["jabber:iq:group", "action='create'", "friends"], []),
            ("RenameGroup", lambda a: a.RenameGroup(0, "new"), ["new"], []),
            ("DeleteGroup", lambda a: a.DeleteGroup(0), ["jabber:iq:group"], []),
            ("PeAddGroup", lambda a: a.PeAddGroup("pe"), ["pe"], []),
            ("RenameBuddy", lambda a: a.RenameBuddy("1@krvn", "One"), ["1@krvn", "One"], []),
            ("DeleteBuddy", lambda a: a.DeleteBuddy("1@krvn"), ["1@krvn"], []),
            ("BlockUser", lambda a: a.BlockUser("1@krvn", "", ""), ["block", "1@krvn"], []),
            ("UnblockUser", lambda a: a.UnblockUser("", "77", ""), ["unblock", "77"], []),
            ("ProbeVcard none", lambda a: a.ProbeVcard("", "", ""), [], []),
            ("ProbeVcard fid", lambda a: a.ProbeVcard("123", "", ""), ["123"], []),
            ("GetVcard", lambda a: a.GetVcard("2@krvn"), ["2@krvn"], []),
            ("MoveBuddy", lambda a: a.MoveBuddy("1@krvn", "-1;3; 7"), ["3;7"], ["-1"]),
            ("MoveBuddyByGroupId same", lambda a: a.MoveBuddyByGroupId("1@krvn", 3, 3), [], []),
            ("RemoveBuddyFromGroup single", lambda a: a.RemoveBuddyFromGroup("1@krvn", 0), [], []),
            ("InviteMobileFriend", lambda a: a.InviteMobileFriend("13900000001", "join"), ["13900000001", "join"],
             []),
            ("SetBVcard", lambda a: a.SetBVcard(), ["<iq"], []),
        ])

    def test_readers(self):
        a = self.a
        self.assertTrue(a.FindBuddy("1@krvn").IsValid())
        self.assertFalse(a.FindBuddy("99@krvn").IsValid())
        self.assertTrue(a.GetFirstGroup(CT.Enterprise).IsValid())
        self.assertTrue(a.GetDefaultGroup(CT.Enterprise).IsValid())
        self.assertFalse(a.GetGroupWithId(5, CT.Enterprise).IsValid())
        self.assertEqual(a.FindGroup("1@krvn").GroupId, 0)
        self.assertIs(a.IsBuddyBelongToMultiGroup("1@krvn"), False)
        self.assertEqual(a.GetSelectedUserCount(), 0)
        a.ClearSelection()
        with self.assertRaises(TypeError):
            a.GetFirstGroup(1)  # a ClientType is required


class Messages(Family):
    def test_sms_forms(self):
        a = self.a
        message = a.SendSms("13900000001", "<r><font><body>hi</body></font></r>", "", "sms")
        text = sent(a)
        self.assertIn("to='13900000001' smstype='sms'", text)
        self.assertIn("hi", text)
        self.assertIsInstance(message, pylink.Message)
        timed = a.SendSms("13900000001", "<r><font><body>later</body></font></r>", "20250101120000", "sms", 1)
        self.assertFalse(timed.IsValid())
        self.assertIn("later", sent(a))
        with self.assertRaises(TypeError):
            a.SendSms("x", "y")
        self.assertFalse(a.SendCustEmotionSms("13900000001", "sms", []).IsValid())
        self.assertEqual(sent(a), "")
        a.SendCustEmotionSms("13900000001", "sms", [(0, "plain"), (2, "skipped")])
        text = sent(a)
        self.assertIn("plain", text)
        self.assertNotIn("skipped", text)
        self.assertFalse(a.SendCastTextMsg("t", "u", "s", ("x",)).IsValid())
        self.assertEqual(sent(a), "")

    def test_cancel_sms_timer_reads_whole_numbers_only(self):
        a = self.a
        a.CancelSmsTimer([])
        self.assertEqual(sent(a), "")
        a.CancelSmsTimer(["12", 34, "0"])
        self.assertIn("12;34;0", sent(a))
        for bad in (["34x"], ["y"], [""], [-1], [2 ** 32], ["12", 1.5], [True]):
            with self.subTest(bad=bad):
                with self.assertRaises(ValueError):
                    a.CancelSmsTimer(bad)
                self.assertEqual(sent(a), "")

    def test_timed_sms_and_secretary(self):
        self.check([
            ("QueryTimingSms", lambda a: a.QueryTimingSms(), ["<iq"], []),
            ("QueryTimingSmsByMsgid", lambda a: a.QueryTimingSmsByMsgid("m1"), ["m1"], []),
            ("DeleteTimingSms", lambda a: a.DeleteTimingSms("m2"), ["m2"], []),
            ("SetTimingsmsLock", lambda a: a.SetTimingsmsLock("m3", True), ["m3"], []),
            ("PeQueryTimingSms", lambda a: a.PeQueryTimingSms(), ["<iq"], []),
            ("PeDeleteTimingSms", lambda a: a.PeDeleteTimingSms("m4"), ["m4"], []),
            ("PeSetSmsleft empty", lambda a: a.PeSetSmsleft(pylink.PresenceShow.Online, ""), [], []),
            ("GetCastUrl", lambda a: a.GetCastUrl("1@krvn"), ["1@krvn"], []),
            ("GetSecretaryMailSettingList", lambda a: a.GetSecretaryMailSettingList(), ["<iq"], []),
            ("DeleteSecretaryMailSetting", lambda a: a.DeleteSecretaryMailSetting(7), ["7"], []),
        ])
        self.assertEqual(self.a.MessageCount, 0)
        self.assertFalse(self.a.GetMessageByIndex(3).IsValid())
        with self.assertRaises(AttributeError):
            self.a.MessageCount = 1


class Clusters(Family):
    def test_invite_and_roles(self):
        a = self.a
        a.ClusterInvite([], "c1@cluster.krvn")
        self.assertIn("c1@cluster.krvn", sent(a))
        a.ClusterInvite(["2@krvn", None, "3@krvn"], "c1@cluster.krvn")
        text = sent(a)
        self.assertEqual(len(re.findall(r"2@krvn|3@krvn", text)), 2, text)
        with self.assertRaises(TypeError):
            a.ClusterInvite([1], "c1@cluster.krvn")
        self.assertEqual(sent(a), "")
        self.assertFalse(a.GetEntClusterById("none@cluster.krvn").IsValid())
        self.assertFalse(a.GetFirstCluster().IsValid())
        self.assertEqual(a.GetClusterMsgCount(a.GetFirstCluster()), 0)
        self.assertFalse(a.GetClusterMsg(a.GetFirstCluster(), 0).IsValid())

    def test_requests(self):
        Auth = pylink.ClusterAuthType
        self.check([
            ("SearchCluster", lambda a: a.SearchCluster("", "c9", 1, "", ""), ["c9"], []),
            ("JoinCluster", lambda a: a.JoinCluster("c1@cluster.krvn", "me", "hi", ""), ["c1@cluster.krvn"], []),
            ("CreateCluster", lambda a: a.CreateCluster("n", "", "", "", 1, Auth.Mandatory, "", "", 0),
             ["<searchable>0</searchable>", "auth"], []),
            ("GetClusterCategory", lambda a: a.GetClusterCategory(), ["<iq"], []),
            ("GetEntClusterList", lambda a: a.GetEntClusterList(), ["<iq"], []),
            ("GetClusterVcard", lambda a: a.GetClusterVcard("c1@cluster.krvn"), ["c1@cluster.krvn"], []),
        ])


class Books(Family):
    def test_dict_and_list_conversions(self):
        a = self.a
        a.EditCntExtendVcard({})
        self.assertEqual(sent(a), "")
        with self.assertRaises(TypeError):
            a.EditCntExtendVcard({"jid": "e1@krvn", "email": 5})
        with self.assertRaises(TypeError):
            a.CtmAddBuddy(["not a dict"])
        self.assertEqual(sent(a), "")
        a.CtmAddBuddy([{"fid": "77", "did": "9"}, {}])
        text = sent(a)
        self.assertIn("jabber:iq:clientroster", text)
        self.assertEqual(text.count("<item"), 2, text)
        self.assertIn("fid='77'", text)
        a.SetEntBuddyPermissionList([], 1, 1, 1, 1)
        self.assertEqual(sent(a), "")
        for count, requests in ((30, 1), (31, 2)):
            a.SetEntBuddyPermissionList(["u%d@krvn" % i for i in range(count)], -1, 1, -1, 0)
            text = sent(a)
            self.assertEqual(text.count("jabber:iq:epmt"), requests, count)
            self.assertEqual(text.count("<item"), count)
            self.assertIn("<phone>1</phone>", text)
            self.assertNotIn("<mp>", text)
        a.SetEntGlobalPermission(2, 1, 0, 5)
        text = sent(a)
        self.assertIn("jabber:iq:eglbpmt", text)
        self.assertIn("<phone>1</phone>", text)
        self.assertIn("<otherphone>0</otherphone>", text)
        self.assertNotIn("<mp>", text)
        self.assertNotIn("<message>", text)

    def test_readers(self):
        a = self.a
        self.assertEqual(a.QGetEntBuddyCount(), 0)
        self.assertEqual(a.QGetEntOnlineCount(), 0)
        self.assertFalse(a.GetFirstEntBuddy().IsValid())
        self.assertFalse(a.GetEntGroupById(3).IsValid())
        self.assertIs(a.GetJidClientType("5@ean.krvn"), CT.Personal)
        self.assertIs(a.GetJidClientType("5@krvn"), CT.Enterprise)
        self.assertIsInstance(a.GetEntGlobalPower(), pylink.EntGlobalPower)
        self.assertIsInstance(a.GetEntGlobalPermission(), pylink.EntPermission)
        a.EntProbeVcard("")
        self.assertEqual(sent(a), "")


class Configuration(Family):
    def test_phrases_keep_all_twenty(self):
        a = self.a
        a.QSetUcfgPhrases(["p%d" % i for i in range(22)])
        text = sent(a)
        self.assertEqual(text.count("<phrase "), 20, text)
        self.assertEqual(a.QGetUcfgPhraseCount(), 20)
        self.assertEqual([a.QGetUcfgPhrase(i) for i in (0, 19, 20, -1)], ["p0", "p19", "", ""])
        with self.assertRaises(TypeError):
            a.QSetUcfgPhrases([1])

    def test_custom_statuses(self):
        a = self.a
        a.QSetUcfgCustomStatus([{"status_id": 7, "show": 4, "xshow": "lunch"}])
        self.assertIn("lunch", sent(a))
        self.assertEqual(a.QGetUcfgCustomStatusCount(), 1)
        self.assertEqual(a.QGetUcfgCustomStatus(0), {"status_id": 0, "show": pylink.PresenceShow.Away,
                                                     "xshow": "lunch"})
        self.assertIsNone(a.QGetUcfgCustomStatus(5))
        a.QSetUcfgCustomStatus([{"status_id": 1, "show": 0, "xshow": "a"}, {"status_id": 2, "show": 1, "xshow": "b"}])
        self.assertEqual(a.QGetUcfgCustomStatusCount(), 0)
        with self.assertRaises(KeyError):
            a.QSetUcfgCustomStatus([{"status_id": 1}])

    def test_tabs_and_xcfg(self):
        a = self.a
        self.assertIs(a.ParseTabResponse("not xml <"), False)
        self.assertEqual(a.GetTabName(0), "")
        self.assertIs(a.ParseTabResponse("<r><tabs><tab text='one' viewmode='258'/><tab text='two' id='t2'/>"
                                         "</tabs></r>"), True)
        self.assertEqual([a.GetTabName(i) for i in range(3)], ["one", "two", ""])
        self.assertEqual(a.GetTabId(1), "t2")
        self.assertEqual(a.GetViewMode(0), 2)
        self.assertEqual(a.GetViewMode(1), 0)
        self.assertEqual(a.GetTabMouseOver(-1), "")
        self.assertIs(a.GetXcfgServicematch(), False)
        a.SetXcfgCookie("c1")
        self.assertEqual(a.GetXcfgCookie(), "c1")


class Sessions(Family):
    def test_sessions_and_speech(self):
        a = self.a
        self.assertFalse(a.QFindSession("none").IsValid())
        a.CreateGroupchat([])
        a.CreateGroupchat(["99@unknown.example"])
        self.assertEqual(sent(a), "")
        with self.assertRaises(TypeError):
            a.CreateGroupchat(("1@krvn",))
        a.CreateGroupchat(["1@krvn", "2@krvn"])
        text = sent(a)
        self.assertIn("jabber:x:tg", text)
        self.assertEqual(text.count("<participant"), 2, text)
        session = a.QOpenClientSession("3@krvn", "")
        self.assertTrue(session.IsValid())
        self.assertEqual(a.QOpenClientSession("3@krvn", ""), session)
        self.assertTrue(a.QGetFirstSession().IsValid())
        self.assertFalse(a.BeginSpeech().IsValid())
        a.StartOutcall("13900000001@x")
        self.assertIn("13900000001@ivr.imps", sent(a))



class ExactBytes(Family):
    """The stanzas whose bytes the service reads as they stand: own presence on both lists, SMS to a phone, a
    timed SMS and a temporary group."""

    def test_stanzas(self):
        pe = "<presence type='available' to='555@ean.krvn'><show>dnd</show><xshow>pe</xshow><fid>555</fid>"
        rows = [
            ("SetMyPresence", lambda a: a.SetMyPresence(pylink.PresenceShow.Away, "out"),
             "<presence type='available'><show>away</show><xshow>out</xshow><fid>555</fid><nickname/><portrait/>"
             "<impresa/><wid/><name/><email/><device>0</device><capability>00000000</capability><maxfile>0</maxfile>"
             "</presence>"),
            ("PeSetMyPresence", lambda a: a.PeSetMyPresence(pylink.PresenceShow.Busy, "pe"),
             pe + "<impresa/><sms>1</sms><device>0</device><capability>00000000</capability><maxfile>0</maxfile>"
             "</presence>"),
            ("SendSms", lambda a: a.SendSms("13900000001", "<r><font><body>hi</body></font></r>", "", "sms"),
             "<message type='sms' to='13900000001' smstype='sms' from='555@ean.krvn'><font><body>hi</body></font>"
             "</message>"),
            ("SendSms timed", lambda a: a.SendSms("13900000001", "<r><font><body>later</body></font></r>",
                                                  "20250101120000", "sms", 1),
             "<message type='sms' to='sms.krvn' from='me@krvn' smstype='sms' timer='20250101120000'>"
             "<font><body>later</body></font><list>13900000001</list></message>"),
            ("CreateGroupchat", lambda a: a.CreateGroupchat(["1@krvn", "2@krvn"]),
             "<iq type='set' to='tg.krvn' fid='555'><query xmlns='jabber:x:tg' action='create' sid='555-T'>"
             "<participant jid='1@sms.krvn'/><participant jid='2@sms.krvn'/></query></iq>"),
        ]
        for name, call, expected in rows:
            with self.subTest(name=name):
                before = int(time.time())
                call(self.a)
                text = sent(self.a)
                stamp = re.search(r"sid='555-(\d+)'", text)
                if stamp:
                    # The group's sid is the fid and the current time in seconds.
                    self.assertTrue(before <= int(stamp.group(1)) <= int(time.time()), text)
                    text = text.replace(stamp.group(0), "sid='555-T'")
                self.assertEqual(text, expected)

if __name__ == "__main__":
    unittest.main()
