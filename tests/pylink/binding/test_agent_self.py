"""Agent methods of the user's own side: each call and the stanza it sends, with the optional-text and number
conversions, and the readers of the own state."""
import os
import re
import tempfile
import unittest

import pylink
import pylink_testhost
from test_agent import Recorder, signed_in

NONE12 = [None] * 11


def sent(agent):
    data = b"".join(d for _, _, d in agent.sent).decode()
    agent.sent.clear()
    return data


class OwnSide(unittest.TestCase):
    def setUp(self):
        self.a = signed_in(Recorder())

    def tearDown(self):
        self.a.Destroy()
        self.assertEqual(pylink_testhost.LiveAgents(), 0)

    def test_presence_requests(self):
        a = self.a
        a.SetMyPresence(pylink.PresenceShow.Away, "out")
        text = sent(a)
        self.assertTrue(text.startswith("<presence"), text)
        self.assertIn("<show>away</show>", text)
        self.assertIn("out", text)
        self.assertIsInstance(a.QGetSelfPrsStatus(), str)
        with self.assertRaises(TypeError):
            a.SetMyPresence(3, "plain int")
        self.assertEqual(sent(a), "")
        a.PeSetMyPresence(pylink.PresenceShow.Busy, "pe")
        self.assertIn("<presence", sent(a))
        self.assertIsInstance(a.QGetPeSelfPrsStatus(), str)
        self.assertIsInstance(a.QGetSelfPool(), str)
        self.assertIsInstance(a.GetPeSelfPoolValue(), str)

    def test_set_my_vcard_conversions(self):
        a = self.a
        a.SetMyVcard(None, 5, *NONE12)
        text = sent(a)
        self.assertIn("vcard-temp", text)
        self.assertRegex(text, r"<query xmlns='vcard-temp'/>")
        a.SetMyVcard("", 1, None, "http://h/a/b.png", None, None, None, None, None, None, None, None, "home")
        text = sent(a)
        self.assertIn("<nickname></nickname>", text)
        self.assertIn("<sex>1</sex>", text)
        self.assertIn("<portrait>b.png</portrait>", text)
        self.assertIn("<companyhomepage>home</companyhomepage>", text)
        self.assertNotIn("<impresa", text)
        with self.assertRaises(TypeError):
            a.SetMyVcard(5, 1, *NONE12)
        self.assertEqual(sent(a), "")
        a.SetMyEntVcard(None, None, None, None, None, None, None, None, None, "http://h/a/b.png")
        self.assertIn("<portrait>http://h/a/b.png</portrait>", sent(a))

    def test_permissions(self):
        a = self.a
        a.QPeSetPmt("", 257, 2, 3, 4, 5, 6, 7, 8, 9, 10)
        text = sent(a)
        self.assertIn("jabber:iq:glbpmt", text)
        self.assertIn("<identity>1</identity><phone>2</phone>", text)
        a.QPeSetPmt("5@krvn", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1)
        text = sent(a)
        self.assertIn("jabber:iq:pmt", text)
        self.assertIn("5@krvn", text)
        a.QGetPsnpmt("6@krvn")
        first = sent(a)
        a.QPeGetPsnpmt("6@krvn")
        self.assertEqual(re.sub(r"id='[^']*'", "", sent(a)), re.sub(r"id='[^']*'", "", first))
        self.assertIn("6@krvn", first)
        pmt = a.QGetGlbpmt()
        self.assertIsInstance(pmt, pylink.QPmt)

    def test_password_recommend_sms_mail(self):
        a = self.a
        a.SetMyPassword("new", "old")
        self.assertNotIn("new", sent(a).replace("xmlns", ""))  # the password never goes out in the clear
        a.Recommend("13900000001;other", "join")
        text = sent(a)
        self.assertIn("to='13900000001@sms.krvn'", text)
        self.assertIn("type='invite'", text)
        self.assertIn("join", text)
        for status, period in ((2, "259200"), (3, "604800"), (9, "9")):
            a.SetSmsStatus(status)
            self.assertIn(period, sent(a))
        a.BindEmail(1)
        self.assertIn("action='bind'", sent(a))
        a.BindEmail(0)
        self.assertIn("action='unbind'", sent(a))
        a.GetUnreadEmail()
        self.assertIn("action='unread'", sent(a))
        a.SubscribeUnreadEmail()
        self.assertIn("<presence", sent(a))

    def test_display_settings_reply_mode_and_links(self):
        a = self.a
        a.SetMsgDisplayStyle("bold")
        a.SetMsgDisplayStyle("")
        a.SetMsgDisplayColor("#" + "f" * 15)
        a.SetMsgDisplayColor("#" + "f" * 16)
        a.SetReplyMode(pylink.ReplyMode.Mixed, None)
        a.SetReplyMode(pylink.ReplyMode.One, "not a message")
        self.assertEqual(sent(a), "")
        self.assertIs(a.QGetSelfPortraitChanged(), False)
        self.assertEqual(a.QGetPortraitDownloadUrl("1@krvn", 96), "")  # the answer gave no portrait link
        self.assertEqual(a.GetSetCportraitUrl("c1@cluster.krvn"), "")
        self.assertEqual(a.GetGetCportraitUrl("c1@cluster.krvn", 96), "")
        self.assertIsInstance(a.GetUploadBaseUrl(), str)
        self.assertIsInstance(a.GetUploadLink("C:\\docs\\my file.txt"), str)

    def test_parameter_files(self):
        with tempfile.TemporaryDirectory() as folder:
            for save, load in (("QSaveParameters", "QLoadParameters"), ("SavePeParameters", "LoadPeParameters")):
                path = os.path.join(folder, save + ".dat")
                getattr(self.a, save)(path)
                getattr(self.a, load)(path)
        self.assertEqual(sent(self.a), "")

    def test_without_library_agent(self):
        a = pylink.Agent()
        for call in (lambda: a.SetMyPresence(pylink.PresenceShow.Online, ""), a.QGetSelfPool, a.QGetGlbpmt,
                     lambda: a.GetUploadLink("x")):
            with self.assertRaises(RuntimeError):
                call()


if __name__ == "__main__":
    unittest.main()
