"""Message reads the library's message records: fields, derived values, the two setters, receivers, Store."""
import copy
import unittest

import pylink
import pylink_testhost
from valuetable import STALE, check

ENT = 1
F = pylink.MessageFlag

FIELDS = {
    "type": 1, "client_type": 1, "size": 65535, "flag": 1025, "link": "a/b/c.amr", "sender_nickname": "Nick",
    "sender_fid": "1001", "sender_pvalue": "pv", "sender_user_id": "me@krvn", "member_sender_id": "m@krvn",
    "text": "hello", "display_color": "#FF0000", "send_time": 4000000000, "receive_time": 1700000000,
    "receivers": [("a@krvn", 1), ("b@krvn", 200)], "display_style": "<config/>", "xoob_head": "head",
    "xoob_body": "body", "xoob_url": "http://x", "xoob_name": "f.txt", "xoob_mime": "text/plain",
    "xoob_size": 42, "router_error": 1, "router_err_code": "503", "router_err_desc": "gone", "preview": "pre",
    "by_sms": 2,
}

# name: (value on the fixture message, on an object that is not valid); STALE marks a raise.
MESSAGE_TABLE = {
    "Type": (pylink.MessageType.Text, STALE),
    "Flag": (1025, STALE),
    "DisplayColor": ("#FF0000", STALE),
    "ClusterMemberSenderId": ("m@krvn", STALE),
    "TgchatSenderId": ("m@krvn", STALE),
    "ClusterMemberNickname": ("Nick", STALE),
    "Nickname": ("Nick", STALE),
    "SenderFid": ("1001", STALE),
    "SenderPvalue": ("pv", STALE),
    "SessionId": ("a@krvn", STALE),
    "XoobHead": ("head", STALE),
    "XoobBody": ("body", STALE),
    "XoobUrl": ("http://x", STALE),
    "XoobName": ("f.txt", STALE),
    "XoobMime": ("text/plain", STALE),
    "XoobSize": (42, STALE),
    "Size": (65535, STALE),
    "Link": ("a/b/c.amr", STALE),
    "LocalLink": ("data/c.amr", STALE),
    "SenderUserId": ("me@krvn", STALE),
    "SenderName": ("me@krvn", ""),
    "Text": ("hello", STALE),
    "SendTime": (4000000000, STALE),
    "ReceiveTime": (1700000000, STALE),
    "Index": (0, STALE),
    "IsRouterError": (True, STALE),
    "RouterErrCode": ("503", STALE),
    "RouterErrDesc": ("gone", STALE),
    "Preview": ("pre", STALE),
    "RemindTime": ("pre", STALE),
    "BySMS": (2, STALE),
}


class MessageTest(unittest.TestCase):
    def setUp(self):
        self.host = pylink_testhost.TestHost()
        self.host.AddGroup(ENT, 7, "Friends")
        self.buddy = self.host.AddBuddy(ENT, "a@krvn", 7)
        self.host.Set(ENT, "a@krvn", "nickname", "A")
        self.msg = self.host.AddMessage(FIELDS)

    def tearDown(self):
        del self.msg, self.buddy
        self.host.Destroy()
        self.assertEqual(pylink_testhost.LiveHandles(), 0)

    def test_message_table(self):
        removed = self.host.AddMessage({"text": "gone"})
        self.host.RemoveMessage(1)
        ext = self.host.AddMessage(dict(FIELDS, ext="<ext><source name='Src'/></ext>"), inbox=False)
        for name, (real, invalid) in MESSAGE_TABLE.items():
            with self.subTest(name=name):
                check(self, self.msg, name, real)
                check(self, removed, name, invalid)
        self.assertEqual((ext.SenderName, ext.GetOtherReceiverName(1), ext.Index), ("Src", "Src", -1))
        self.assertIsInstance(self.msg.Type, pylink.MessageType)
        self.assertEqual(self.msg.DisplayStyle(), "<config/>")
        self.assertEqual(self.msg.GetClientType(), pylink.ClientType.Enterprise)
        self.assertFalse(removed.IsValid() or removed.IsRelatedTo(self.buddy))
        for name, args in [("DisplayStyle", ()), ("GetClientType", ()), ("Store", ()),
                           ("GetOtherReceiverCount", ()), ("GetOtherReceiverUserId", (0,))]:
            with self.subTest(name=name), self.assertRaises(ReferenceError):
                getattr(removed, name)(*args)
        with self.assertRaises(ReferenceError):
            removed.Flag = 1
        self.assertIn("stale", repr(removed))
        self.assertIn("me@krvn", repr(self.msg))

    def test_receivers(self):
        m = self.msg
        self.assertEqual(m.GetOtherReceiverCount(), 2)
        self.assertEqual([m.GetOtherReceiverUserId(i) for i in (0, 1, 2, -1)], ["a@krvn", "b@krvn", "", ""])
        self.assertEqual([m.GetOtherReceiverResult(i) for i in (0, 1, 5, -1)], [1, 200, -1, -1])
        self.assertEqual([m.GetOtherReceiverName(i) for i in (0, 2, -1)], ["A", "", ""])
        received = self.host.AddMessage({"sender_user_id": "b@krvn", "flag": 2})
        self.assertEqual(received.SessionId, "b@krvn")

    def test_flag_and_link_setters(self):
        m = self.host.AddMessage({"flag": 1})
        m.Flag = 4
        self.assertEqual(m.Flag, 5)
        m.Flag = 0
        self.assertEqual(m.Flag, 5)
        m.Flag = 0xFFFFFFFF
        self.assertEqual(m.Flag, 0xFFFFFFFF)
        for bad in [-1, 1 << 32]:
            with self.assertRaises(OverflowError):
                m.Flag = bad
        for link, kind in [("x/y.AMR", 3), ("a.tar.gz", 0), ("x.midi", 18), ("", 0), ("p.jpeg", 9), ("v.3gp", 12)]:
            with self.subTest(link=link):
                m.Link = link
                self.assertEqual((m.Link, m.Type), (link, kind))
        m.Link = "c.amr"
        self.assertEqual(m.LocalLink, "data/c.amr")
        self.assertEqual(self.host.AddMessage({}).LocalLink, "")
        with self.assertRaises(ValueError):
            m.Link = "a\x00b"
        # A second object over the record sees every change.
        same = pylink.Message(m)
        m.SetClientType(pylink.ClientType.Personal)
        self.assertEqual((same.GetClientType(), same.Link, same), (pylink.ClientType.Personal, "c.amr", m))
        self.assertEqual(copy.copy(m), m)

    def test_related_to(self):
        stranger = self.host.AddBuddy(ENT, "z@krvn", 7)
        received = self.host.AddMessage({"sender_user_id": "a@krvn"})
        cases = [(self.msg, self.buddy, True), (self.msg, stranger, False), (received, self.buddy, True),
                 (received, stranger, False), (received, pylink.CreateMimicBuddy("a@krvn", "", "", ""), False)]
        for msg, buddy, related in cases:
            with self.subTest(msg=repr(msg), buddy=repr(buddy)):
                self.assertEqual(msg.IsRelatedTo(buddy), related)
        with self.assertRaises(TypeError):
            received.IsRelatedTo(received)

    def test_store_files_a_copy_of_a_channel_message(self):
        self.host.SetOwnJid("me@krvn")
        plain = self.host.AddMessage({"text": "t", "sender_user_id": "a@krvn"})
        before = [self.msg.Index, plain.Index]
        self.assertFalse(plain.Store().IsValid())
        self.assertEqual([self.msg.Index, plain.Index], before)
        channel = self.host.AddMessage({"flag": F.Channel | F.Send | F.Read, "text": "news", "type": 15,
                                        "link": "l.txt", "receivers": [("r@krvn", 0)]})
        stored = channel.Store()
        self.assertTrue(stored.IsValid())
        self.assertEqual((stored.Type, stored.Flag, stored.GetOtherReceiverCount(), stored.Text, stored.Link),
                         (pylink.MessageType.Text, int(F.Read), 0, "news", ""))
        self.assertEqual((stored.Index, stored.SenderUserId), (self.host.MessageCount() - 1, "me@krvn"))
        self.host.RemoveMessage(channel.Index)
        self.assertFalse(channel.IsValid())
        self.assertEqual(stored.Text, "news")

    def test_enumerations(self):
        self.assertEqual((pylink.ReplyMode.None_, getattr(pylink.ReplyMode, "None"), pylink.ReplyMode.NoneCcmgroup),
                         (0, 0, 9))
        self.assertNotIn(2, pylink.ReplyMode.values)
        self.assertEqual(len(pylink.MessageType.values), 19)
        self.assertEqual((F.QTimingSms, F.QGroupSms, F.QOffchat, F.AutoReply, F.Remind, F.Corp),
                         (1 << 20, 1 << 21, 1 << 23, 1 << 18, 1 << 19, 1 << 22))

    def test_agent_destroyed(self):
        self.host.Destroy()
        self.assertFalse(self.msg)
        self.assertEqual(self.msg.SenderName, "")
        with self.assertRaises(ReferenceError):
            self.msg.Text


if __name__ == "__main__":
    unittest.main()
