"""QSession reads its session and sends its actions through the agent: exact stanzas, the share-content argument
tables, what the library refuses for cluster sessions, the media kind, and the session's lifetime."""
import threading
import unittest

import pylink
import pylink_testhost

ENT = 1
PEER = [("b@krvn", "9", "Bee", 2), ("c@krvn", "", "", 0, 3)]


class QSessionTest(unittest.TestCase):
    def setUp(self):
        self.host = pylink_testhost.TestHost()
        self.host.SignIn()
        self.host.AddGroup(ENT, 7, "Friends")
        self.host.AddBuddy(ENT, "b@krvn", 7)
        self.chat = self.host.AddSession("b@krvn", PEER)
        self.cluster = self.host.AddSession("c1@cluster.krvn", [])
        self.host.SetSession(self.cluster, "is_cluster", 1)

    def tearDown(self):
        del self.chat, self.cluster
        self.host.Destroy()
        self.assertEqual(pylink_testhost.LiveHandles(), 0)

    def sent(self, action):
        self.host.TakeSent()
        result = action()
        return self.host.TakeSent().decode(), result

    def test_reads(self):
        s = self.chat
        self.assertEqual((s.IdString, s.Type, s.ParticipantCount, s.IsGroupChat, s.IsIvrSession, s.IvrStatus),
                         ("b@krvn", "c", 2, False, False, -1))
        self.assertEqual((s.ParticipantId(0), s.GetParticipantFid(0), s.GetParticipantNickname(0)), ("b@krvn", "9", "Bee"))
        self.assertEqual((s.GetParticipantIvrStatus(1), s.GetParticipantVM(1), s.GetParticipantPoc(1)), (3, False, False))
        self.assertEqual(s.ParticipantBuddy(0).UserId, "b@krvn")
        self.assertFalse(s.ParticipantBuddy(1).IsValid())
        for index in [2, -1]:
            with self.subTest(index=index):
                self.assertEqual((s.ParticipantId(index), s.GetParticipantFid(index), s.GetParticipantNickname(index),
                                  s.GetParticipantIvrStatus(index), s.GetParticipantVM(index),
                                  s.GetParticipantPoc(index), s.ParticipantBuddy(index).IsValid()),
                                 ("", "", "", -1, False, False, False))
        self.host.SetSession(s, "client_type", 2)
        self.assertEqual(s.GetClientType(), pylink.ClientType.Personal)
        self.assertIsInstance(s.GetCreatingTime(), int)
        self.assertFalse(s.GetNext().GetNext().IsValid())
        self.assertEqual(self.host.FirstSession(), s)

    def test_type_letters(self):
        cases = [("g1@tg.krvn", {"group": ("g1@tg.krvn", "77")}, "g"),
                 ("krvn", {}, "s"),
                 ("x@krvn", {}, "c"),
                 ("c2@cluster.krvn", {"is_cluster": 1, "group": ("g2@tg.krvn", "1")}, "q")]
        for sid, fields, letter in cases:
            with self.subTest(sid=sid):
                s = self.host.AddSession(sid, [])
                for field, value in fields.items():
                    self.host.SetSession(s, field, value)
                self.assertEqual(s.Type, letter)
        self.assertTrue(self.cluster.IsClusterSession())
        self.assertFalse(self.cluster.GetParticipantCluster().IsValid())
        cluster = self.host.AddCluster(ENT, "c1@cluster.krvn", "Team")
        self.assertEqual(self.cluster.GetParticipantCluster(), cluster)

    def test_exact_stanzas(self):
        s = self.chat
        to = "<message type='chat' to='b@krvn' "
        share = to + "from='555@ean.krvn' xtype='share-content"
        cases = [
            (lambda: s.SendText("<r><font><body>hi</body></font></r>"),
             to + "fid='555'><font><body>hi</body></font></message>"),
            (lambda: s.SendCustEmotionText([(0, "hey"), (1, "<e id='1'/>"), (2, "zz")]),
             to + "fid='555'><body>hey<e id='1'/></body></message>"),
            (lambda: s.SendNudge("shake"), to + "xtype='nudge' fid='555'><style>shake</style></message>"),
            (lambda: s.ShareContentRequest("1", "f.txt", 12, "http://h/f", "", "1.2.3.4", "10.0.0.1", "5000", "F1",
                                           "tcp", 99, "S1", "ab", "txt"),
             share + "' fid='555'><caps modes='tcp' max-size='99'/><transmit type='1' session-id='S1'/><file "
             "name='f.txt' size='12' url='http://h/f' id='F1' md5='ab' file-type='txt'/><p2paddr><public>1.2.3.4"
             "</public><private>10.0.0.1</private><port>5000</port></p2paddr></message>"),
            (lambda: s.ShareContentAck("F1", "tcp", 99, "", None, "", "INVITE", 3),
             share + "-ack' fid='555'><file id='F1'/><caps modes='tcp' max-size='99'/><cseq m='INVITE' id='3'/>"
             "</message>"),
            (lambda: s.ShareContentInfo("1", "S1", "F1", "f.txt", 12, "u", "", "", ""),
             share + "-info' fid='555'><transmit type='1' session-id='S1'/><file id='F1' name='f.txt' size='12' "
             "url='u'/></message>"),
            (lambda: s.ShareContentInfo("", "S1", "F1", "f.txt", 12, "u", "", "", ""), ""),
            (lambda: s.ShareContentAccept("u", "", "", "", "F1", ""),
             share + "-accept' fid='555'><file url='u' id='F1'/></message>"),
            (lambda: s.ShareContentCancel("u", "F1", "busy", None),
             share + "-cancel' fid='555'><file url='u' id='F1' reason='busy'/></message>"),
            (lambda: s.ShareContentComplete("u", "F1", None),
             share + "-complete' fid='555'><file url='u' id='F1'/></message>"),
            (lambda: s.AVChatAck("A1", 257),
             to + "fid='555'><item action='response' status='1'/><sid>A1</sid></message>"),
            (lambda: s.SendAttachment("a.png", 10, "http://h/a.png", "look", None),
             to + "fid='555' xtype='attachment'><body>look</body><x xmlns='jabber:x:oob'><name>a.png</name><size>10"
             "</size><url>http://h/a.png</url></x></message>"),
            (lambda: s.SendOffChatMessage("<r><font><body>x</body></font></r>"),
             "<message type='offchat' to='b@krvn' fid='555' from='555@ean.krvn'><font><body>x</body></font>"
             "</message>"),
            (lambda: s.SendAutoReply("<r><font><body>x</body></font></r>"),
             to + "fid='555' xtype='auto-reply'><font><body>x</body></font></message>"),
            (lambda: s.SendSecretaryText("hello", True),
             "<message type='autochat' to='secretary.krvn' from='me@krvn' state='0'><font><body>hello</body>"
             "</font></message>"),
        ]
        for i, (action, expected) in enumerate(cases):
            with self.subTest(i=i):
                self.assertEqual(self.sent(action)[0], expected)

    def test_messages(self):
        text = "<r><font><body>hi</body></font></r>"
        stanza, msg = self.sent(lambda: self.chat.SendText(text))
        self.assertTrue(msg.IsValid())
        self.assertIn("to='b@krvn'", stanza)
        self.assertIn("hi", stanza)
        stanza, msg = self.sent(lambda: self.chat.SendCustEmotionText([(0, "hey"), (1, "<e id='1'/>"), (2, "zz")]))
        self.assertTrue(msg.IsValid())
        self.assertRegex(stanza, r"hey.*<e id='1'/>")
        self.assertNotIn("zz", stanza)
        stanza, msg = self.sent(lambda: self.chat.SendCustEmotionText([]))
        self.assertEqual((stanza, msg.IsValid()), ("", False))
        for bad in [[("0", "x")], [(0, 5)], [3], {}]:
            with self.subTest(bad=bad):
                stanza, _ = self.sent(lambda: self.assertRaises(TypeError, self.chat.SendCustEmotionText, bad))
                self.assertEqual(stanza, "")
        stanza, msg = self.sent(lambda: self.chat.SendAttachment("a.png", 10, "http://h/a.png", "look", None))
        self.assertIn("a.png", stanza)
        with self.assertRaises(TypeError):
            self.chat.SendText(None)
        with self.assertRaises(ValueError):
            self.chat.SendText("a\x00")

    def test_a_session_without_participants_sends_nothing_to_a_first_participant(self):
        empty = self.host.AddSession("nobody@krvn", [])
        for action in [lambda: empty.SendText("<r><font><body>x</body></font></r>"),
                       lambda: empty.SendOffChatMessage("<r><font><body>x</body></font></r>"),
                       lambda: empty.SendAutoReply("<r><font><body>x</body></font></r>")]:
            stanza, msg = self.sent(action)
            self.assertEqual((stanza, msg.IsValid()), ("", False))

    def test_share_content_request_arguments(self):
        full = ["1", "f.txt", 12, "http://h/f", "", "1.2.3.4", "10.0.0.1", "5000", "F1", "tcp", 99, "S1", "ab", "txt"]
        cases = [
            ({}, ["1.2.3.4", "10.0.0.1", "5000", "F1"], []),
            ({7: ""}, ["1.2.3.4", "10.0.0.1"], ["5000"]),
            ({5: None, 6: "", 7: ""}, [], ["1.2.3.4", "10.0.0.1", "5000"]),
        ]
        for changes, present, absent in cases:
            args = list(full)
            for index, value in changes.items():
                args[index] = value
            with self.subTest(changes=changes):
                stanza, _ = self.sent(lambda: self.chat.ShareContentRequest(*args))
                self.assertIn("f.txt", stanza)
                for text in present:
                    self.assertIn(text, stanza)
                for text in absent:
                    self.assertNotIn(text, stanza)
        with self.assertRaises(TypeError):
            self.chat.ShareContentRequest(None, *full[1:])
        with self.assertRaises(OverflowError):
            self.chat.ShareContentRequest(*full[:2], -1, *full[3:])

    def test_cluster_sessions_refuse_what_they_do_not_serve(self):
        c = self.cluster
        refused = [
            lambda: c.ShareContentRequest("1", "f", 1, "u", "", "", "", "", "", "", 0, "", "", ""),
            lambda: c.ShareContentAck("F", "", 0, "", "", "", "", 0),
            lambda: c.ShareContentAccept("u", "", "", "", "F", ""),
            lambda: c.AudioChatRequest("s", "", ""),
            lambda: c.VideoChatRequest("s", "", ""),
            lambda: c.AVCancelChat("s"),
            lambda: c.AVChatAck("s", 1),
            lambda: c.SendNudge(""),
            lambda: c.StartIvr(),
            lambda: c.CancelIvr(),
            lambda: c.DeleteIvrParticipant("b@krvn"),
        ]
        for i, action in enumerate(refused):
            with self.subTest(i=i):
                self.assertEqual(self.sent(action)[0], "")
        self.assertFalse(c.IsAudioSession())
        stanza, _ = self.sent(lambda: c.ShareContentCancel("u", "F", "", ""))
        self.assertIn("c1@cluster.krvn", stanza)

    def test_media_kind(self):
        s = self.chat
        stanza, _ = self.sent(lambda: s.AudioChatRequest("A1", None, ""))
        self.assertIn("A1", stanza)
        self.assertEqual((s.IsAudioSession(), s.IsVideoSession()), (True, False))
        self.sent(lambda: s.AVCancelChat("A1"))
        self.assertEqual((s.IsAudioSession(), s.IsVideoSession()), (False, False))
        self.sent(lambda: s.VideoChatRequest("V1", "", ""))
        self.assertEqual((s.IsAudioSession(), s.IsVideoSession()), (False, True))
        stanza, _ = self.sent(lambda: s.AVChatAck("V1", 257))
        self.assertRegex(stanza, r"status='1'|>1<")

    def test_invite_lists(self):
        self.host.AddBuddy(ENT, "d@krvn", 7)
        cases = [([], False), (["zz@krvn"], False), (("d@krvn", "zz@krvn"), True)]
        for ids, sends in cases:
            with self.subTest(ids=ids):
                stanza, _ = self.sent(lambda: self.chat.InviteBuddyList(ids))
                self.assertEqual(bool(stanza), sends)
                if sends:
                    self.assertIn("d@krvn", stanza)
                    self.assertNotIn("zz@krvn", stanza)
        for bad in [["d@krvn", 5], "d@krvn", {"d@krvn": 1}]:
            with self.subTest(bad=bad):
                stanza, _ = self.sent(lambda: self.assertRaises(TypeError, self.chat.InviteBuddyList, bad))
                self.assertEqual(stanza, "")
        with self.assertRaises(ReferenceError):
            self.chat.Invite(pylink.CreateMimicBuddy("d@krvn", "", "", ""))

    def test_close_and_change_records(self):
        s = self.chat
        copy = pylink.QSession(s)
        self.sent(s.Close)
        self.assertFalse(s.IsValid())
        self.assertIn("stale", repr(copy))
        self.assertEqual(s.IdString, "")
        with self.assertRaises(ReferenceError):
            s.SendText("<r/>")
        s.Close()  # nothing for a closed session
        closed = [c for c in self.host.TakeSessionChanges() if c.ChngType == pylink.QSessionChngType.Closed]
        self.assertEqual(len(closed), 1)
        self.assertFalse(closed[0].Session.IsValid())
        made = self.host.MakeSessionChange(self.cluster, 4, "", "")
        self.assertEqual((made.ChngType, made.RelatedId, made.RelatedFid, made.Session),
                         (pylink.QSessionChngType.MemberEnter, "", "", self.cluster))
        self.assertEqual(pylink.QSessionChangeInfo(made), made)
        self.assertEqual(sorted(pylink.QSessionChngType.values), list(range(1, 9)))
        with self.assertRaises(TypeError):
            pylink.QSession()

    def test_a_call_from_another_thread_while_the_agent_is_busy_raises(self):
        outcome = []

        def other_thread():
            try:
                self.chat.SendNudge("")
                outcome.append("sent")
            except RuntimeError:
                outcome.append("busy")

        def inside():
            worker = threading.Thread(target=other_thread)
            worker.start()
            worker.join(60)

        self.host.CallBusy(inside)
        self.assertEqual(outcome, ["busy"])
        self.assertEqual(self.host.TakeSent(), b"")


if __name__ == "__main__":
    unittest.main()
