"""OnNotification: the value of every handled kind, built from a record crafted word by word as the library lays it
out, and the kinds that reach no handler."""
import unittest

import pylink
import pylink_testhost

T = pylink.NotificationType

# Kinds whose value is a dict of texts: the keys in the order of the record's words (None: a word not read).
TEXT_RECORDS = {
    21: ["jid", "code", "type"],
    24: ["ivrid", "role", "jid", "fid", "nickname", "lvalue"],
    38: ["ivrid", "role", "jid", "fid", "nickname", "lvalue"],
    25: ["session_id", "style", "senderid", "sendername"],
    27: ["session_id", "fid", "share_type", "filename", "filesize", "url", "base64_preview", "p2p_external_ip_port",
         "p2p_private_ip_port_list", "p2p_tcp_port", "file_id", "modes", "max_size", "file_session_id", "md5",
         "qlp_m", "qlp_id", "senderid", "file_type"],
    28: ["session_id", "url", "p2p_external_ip_port", "p2p_private_ip_port_list", "p2p_tcp_port", "file_id",
         "completesize", "senderid", "file_type"],
    29: ["session_id", "url", "file_id", "senderid", "nickname", "reason", "file_type"],
    79: ["session_id", "url", "file_id", "senderid", "file_type"],
    31: ["pagesize", "msgid"],
    57: ["pagesize", "msgid"],
    33: ["msgid", "timer", "smstype", "destlist", "text", "uuid", None, "mplist"],
    59: ["msgid", "timer", "smstype", "destlist", "text", "uuid", None, "mplist"],
    34: ["fid", "mp", "nickname", "impresa", "portrait", "level", "sms", "sex", "birthday", "age", "province", "city",
         "name", "phone", "email", "title", "company", "companyhomepage", "wid", "otherphone", "hobby", "major",
         "focus", "status", "jid", "lvalue", "remark"],
    36: ["jid", "fid", "mp"],
    39: ["ivrid", "jid"],
    40: ["ivrid", "jid"],
    49: ["session_id", "file_id", "modes", "max_size", "p2p_external_ip_port", "p2p_private_ip_port_list",
         "p2p_tcp_port", "qlp_m", "qlp_id", "senderid"],
    52: ["jid", "old_fid", "new_fid"],
    53: ["cluster_id", "cluster_name"],
    54: ["jid", "level"],
    55: ["id", "title", "username", "password", "protocol", "server", "port", "web_addr", "freq", "ssl", "remind",
         "modifytime"],
    61: ["session_id", "type", "sid", "sender", "receiver", "disc_state"],
    62: ["session_id", "type", "status", "sid", "sender"],
    63: ["session_id", "type", "status", "sid", "sender"],
    66: ["session_id", "share_type", "file_session_id", "file_id", "filename", "filesize", "url", "md5",
         "base64_preview", "senderid", "nickname", "file_type"],
    67: ["cluster_id", "cluster_name"],
    68: ["cluster_id", "cluster_name"],
    73: ["cluster_id", "cluster_name"],
    74: ["jid", "localname"],
    82: ["eid", "corp_code", "short_name", "address", "fax", "telephone"],
    83: ["jid", "mp"],
    86: ["name"],
    87: ["body"],
    90: ["jid", "name", "sex", "nationality", "english_name", "mp", "fid", "email", "corporation", "department",
         "title", "phone", "spare_email", "corp_addr", "corp_postcode", "fax", "emergency_man", "emergency_tel"],
    91: ["jid", "name", "sex", "nationality", "english_name", "mp", "fid", "email", "corporation", "department",
         "title", "phone", "spare_email", "corp_addr", "corp_postcode", "fax", "emergency_man", "emergency_tel"],
    92: ["jid", "hometel", "email", "homepage", "im_tool1", "im_num1", "im_tool2", "im_num2", "im_tool3", "im_num3",
         "address", "postcode", "marriage", "hobby"],
    93: ["jid", "hometel", "email", "homepage", "im_tool1", "im_num1", "im_tool2", "im_num2", "im_tool3", "im_num3",
         "address", "postcode", "marriage", "hobby"],
    94: ["action", "did", "name"],
    96: ["fid", "mp", "status"],
    97: ["jid", "mp"],
    98: ["msgid", "timer", "destlist", "text"],
    101: ["err_code", "err_text", "msgid"],
    103: ["destlist", "mplist", "text"],
}
NO_PAYLOAD = [10, 43, 44, 45, 46, 47, 48, 50, 51, 77, 78, 84, 85, 88, 89]
ONE_TEXT = [1, 30, 32, 58, 64, 80, 99, 100, 102]
UNHANDLED = [4, 5, 11, 12, 13, 16, 17, 19, 20, 65]
INVITE_KEYS = ["cluster_id", "cluster_name", "owner", "category", "desc", "bulletin", "inviter_jid",
               "inviter_nickname", "member", "get-group-portrait-url", "pvalue", "auth", "ownerdepname", "disp_rule",
               "fid"]


class Listener(pylink.Agent):
    def __init__(self):
        super().__init__()
        self.notes = []

    def OnNotification(self, kind, value):
        self.notes.append((kind, value))

    def take(self):
        notes, self.notes = self.notes, []
        return notes


class DispatchTest(unittest.TestCase):
    def setUp(self):
        self.agent = Listener()
        self.assertTrue(self.agent.Init())
        self.host = pylink_testhost.TestHost()

    def tearDown(self):
        self.agent.Destroy()
        self.host.Destroy()
        self.assertEqual(pylink_testhost.LiveHandles(), 0)
        self.assertEqual(pylink_testhost.LiveAgents(), 0)

    def emit(self, kind, fields=None):
        pylink_testhost.emit(self.agent, kind, fields)
        notes = self.agent.take()
        self.assertEqual(len(notes), 1, kind)
        self.assertIs(type(notes[0][0]), T)
        self.assertEqual(notes[0][0], kind)
        return notes[0][1]

    def test_every_kind_is_handled_or_ignored(self):
        special = {26, 35, 37, 69, 70, 71, 72, 42, 60, 95, 22, 23, 56, 2, 9, 3, 8, 6, 7, 14, 15, 18, 41, 75, 76, 81}
        handled = set(TEXT_RECORDS) | set(NO_PAYLOAD) | set(ONE_TEXT) | special
        self.assertEqual(len(handled), 93)
        self.assertEqual(handled | set(UNHANDLED), set(range(1, 104)))
        for kind in UNHANDLED + [0, -1, 104, 1000]:
            pylink_testhost.emit(self.agent, kind, ["x"] * 20)
        self.assertEqual(self.agent.take(), [])

    def test_text_records(self):
        for kind, keys in TEXT_RECORDS.items():
            with self.subTest(kind=kind):
                words = ["%s-%d" % (k, i) if k else "unread" for i, k in enumerate(keys)]
                value = self.emit(kind, words)
                self.assertIs(type(value), dict)
                self.assertEqual(value, {k: w for k, w in zip(keys, words) if k})
                self.assertTrue(all(type(v) is str for v in value.values()))
                blank = self.emit(kind, [None] * len(keys))
                self.assertEqual(blank, {k: "" for k in keys if k})

    def test_payloads_of_no_value_texts_and_numbers(self):
        for kind in NO_PAYLOAD:
            self.assertIsNone(self.emit(kind, "ignored"))
        for kind in ONE_TEXT:
            self.assertEqual(self.emit(kind, "t\u00e9xt"), "t\u00e9xt")
            self.assertIsNone(self.emit(kind))
        for kind in (22, 23):
            self.assertEqual(self.emit(kind, 5), 5)
            self.assertEqual(self.emit(kind, 0xFFFFFFFF), -1)
            self.assertIs(type(self.emit(kind, 1)), int)
        self.assertEqual(self.emit(35, "13900000001"), {"mp": "13900000001"})
        self.assertEqual(self.emit(35), {"mp": ""})

    def test_secretary_mail_setting_del_takes_only_decimal_texts(self):
        for text, value in (("12", 12), ("-7", -7), ("+3", 3), ("123456789012345678901", 123456789012345678901)):
            self.assertEqual(self.emit(56, text), value, text)
        for text in (None, "", "12x", "x", " 12", "1.5", "-", "0x10"):
            self.assertIsNone(self.emit(56, text), text)

    def test_cluster_invite(self):
        words = ["w%d" % i for i in range(15)]
        for auth, member in (("auth", pylink.ClusterAuthType.Mandatory), ("close", pylink.ClusterAuthType.Close),
                             ("open", pylink.ClusterAuthType.Open), ("Open", pylink.ClusterAuthType.Open),
                             ("AUTH", pylink.ClusterAuthType.Open), (None, pylink.ClusterAuthType.Open)):
            words[11] = auth
            value = self.emit(26, words)
            self.assertEqual(sorted(value), sorted(INVITE_KEYS))
            self.assertIs(value["auth"], member)
            for i, key in enumerate(INVITE_KEYS):
                if key != "auth":
                    self.assertEqual(value[key], "w%d" % i, key)
        # The chat-message form: the cluster id and the name only.
        value = self.emit(26, ["c1", "Bob"] + [None] * 13)
        self.assertEqual(value["cluster_id"], "c1")
        self.assertEqual(value["cluster_name"], "Bob")
        self.assertEqual([value[k] for k in INVITE_KEYS[2:] if k != "auth"], [""] * 12)
        self.assertIs(value["auth"], pylink.ClusterAuthType.Open)

    def test_cluster_events_carry_cluster_and_member(self):
        cluster = self.host.AddCluster(1, "c1@cluster.krvn", "One")
        member = self.host.AddMember("c1@cluster.krvn", "m@krvn", "Em", 3)
        rows = {37: (["admin", "kick-out"], {"type": "admin", "action": "kick-out"}),
                69: (["b", "d"], {"begin_time": "b", "destroy_time": "d"}),
                70: ([], {}), 71: ([], {}), 72: ([], {})}
        for kind, (tail, extra) in rows.items():
            with self.subTest(kind=kind):
                value = self.emit(kind, [cluster, member] + tail)
                self.assertEqual(sorted(value), sorted(["cluster", "member"] + list(extra)))
                self.assertIsInstance(value["cluster"], pylink.Cluster)
                self.assertEqual(value["cluster"].Id, "c1@cluster.krvn")
                self.assertIsInstance(value["member"], pylink.ClusterMember)
                self.assertEqual(value["member"].MemberId, "m@krvn")
                for key, text in extra.items():
                    self.assertEqual(value[key], text)
        self.assertEqual(self.emit(37, [cluster, member, None, None])["action"], "")

    def test_timing_sms_lists(self):
        items = [["m1", "t1", "s1", "d1", "x1", "p1"], ["m2", None, None, None, None, None]]
        for kind in (42, 60):
            value = self.emit(kind, [None, None, None, len(items), items])
            self.assertEqual(value["begintime"], "")
            self.assertEqual(value["endtime"], "")
            self.assertEqual(value["page"], "")
            self.assertEqual(value["smslist"], [
                {"msgid": "m1", "timer": "t1", "smstype": "s1", "destlist": "d1", "text": "x1", "mplist": "p1"},
                {"msgid": "m2", "timer": "", "smstype": "", "destlist": "", "text": "", "mplist": ""}])
            for count in (0, -3):
                self.assertEqual(self.emit(kind, ["b", "e", "p", count, items])["smslist"], [])
            self.assertEqual(self.emit(kind, ["b", "e", "p", 0, None]),
                             {"begintime": "b", "endtime": "e", "page": "p", "smslist": []})

    def test_ctm_buddy_update_is_built_from_records(self):
        known = pylink_testhost.AgentEntBuddy(self.agent, "e1@krvn")
        errors = [["1", "2", None, "x", "3"], ["'}{", "',", "'email':'forged'", "", "9"]]
        value = self.emit(95, ["add", 2, [known, None], len(errors), errors, b"8\0"])
        self.assertEqual(sorted(value), ["action", "list_buddy", "list_error", "old_id"])
        self.assertEqual(value["action"], "add")
        self.assertEqual(value["old_id"], "8")
        self.assertEqual([type(b) for b in value["list_buddy"]], [pylink.EntBuddy, pylink.EntBuddy])
        self.assertEqual(value["list_buddy"][0].UserId, "e1@krvn")
        self.assertFalse(value["list_buddy"][1].IsValid())
        self.assertEqual(value["list_error"], [
            {"fid": "1", "mp": "2", "email": "", "localname": "x", "did": "3"},
            {"fid": "'}{", "mp": "',", "email": "'email':'forged'", "localname": "", "did": "9"}])
        empty = self.emit(95, [None, 0, None, -1, None, b"\0"])
        self.assertEqual(empty, {"action": "", "list_buddy": [], "list_error": [], "old_id": ""})

    def test_value_objects(self):
        ask = self.emit(3, ["2@krvn", "1002", None, "hello", "Two", None, None, None, 1, "F", 33, "BJ", None, None])
        self.assertIsInstance(ask, pylink.AskNotification)
        self.assertEqual((ask.UserId, ask.Fid, ask.Prompt, ask.Age, ask.Area, ask.Desc), ("2@krvn", "1002", "hello",
                                                                                         33, "BJ", ""))
        self.assertIsInstance(self.emit(8, ["x@krvn"]), pylink.AskNotification)
        command = self.emit(6, ["actor@krvn", 403, "no"])
        self.assertIsInstance(command, pylink.ChatroomCommand)
        self.assertIsInstance(self.emit(7, ["a", 1, None]), pylink.ChatroomCommand)
        pmt = self.emit(14, b"5@krvn".ljust(64, b"\0") + bytes(range(1, 15)))
        self.assertIsInstance(pmt, pylink.QPmt)
        self.assertEqual(pmt.fid, "5@krvn")
        self.assertIsInstance(self.emit(15, b"\0" * 80), pylink.QPmt)
        session = self.host.AddSession("s1", [("b@krvn", "", "", 0)])
        change = self.emit(18, [session, 2, "v", "f"])
        self.assertIsInstance(change, pylink.QSessionChangeInfo)
        self.assertEqual((change.ChngType, change.RelatedId, change.RelatedFid), (2, "v", "f"))
        person = pylink_testhost.AgentEntBuddy(self.agent, "e2@krvn")
        for kind in (75, 81):
            value = self.emit(kind, person)
            self.assertIsInstance(value, pylink.EntBuddy)
            self.assertEqual(value.UserId, "e2@krvn")
        self.assertIsInstance(self.emit(76, self.host.GlobalPower((1, 0, 1, 0))), pylink.EntGlobalPower)
        card = self.host.SelfCard(1, "<vcard><nickname>Me</nickname></vcard>")
        for kind in (2, 9):
            self.assertIsInstance(self.emit(kind, card), pylink.Vcard)
        self.host.AddCluster(1, "c2@cluster.krvn", "Two")
        self.host.SetClusterCard("c2@cluster.krvn", "<item><owner>o@krvn</owner></item>")
        cluster_card = self.host.FirstCluster(1).Vcard
        self.assertIsInstance(self.emit(41, cluster_card), pylink.ClusterVcard)

    def test_handler_error_and_default(self):
        class Raising(pylink.Agent):
            def OnNotification(self, kind, value):
                raise KeyError(kind)

        agent = Raising()
        agent.Init()
        with self.assertRaises(KeyError):
            pylink_testhost.emit(agent, 1, "x")
        pylink_testhost.emit(agent, 4, "x")  # unhandled: no call, no error
        agent.Destroy()
        plain = pylink.Agent()
        plain.Init()
        pylink_testhost.emit(plain, 21, ["a", "b", "c"])  # the default handler does nothing
        plain.Destroy()


if __name__ == "__main__":
    unittest.main()
