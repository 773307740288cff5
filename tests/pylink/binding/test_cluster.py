"""Cluster, ClusterMember, ClusterVcard, MemberVcard and ClusterCategory read their fixture records; invalid
objects answer their neutral values or raise ReferenceError; GetOffLineMsg sends its request once the agent is
free."""
import threading
import unittest

import pylink
import pylink_testhost

ENT, PE = 1, 2
STALE = ReferenceError
CID = "c1@cluster.krvn"
P = pylink.ClusterPrivilegeType

CARD = ("<item><nickname>Team</nickname><desc>about</desc><category>Work</category><owner>o@krvn</owner>"
        "<bulletin>news</bulletin><createtime>2026-01-02</createtime><p>pv</p><portrait>77</portrait>"
        "<member>12/100</member><searchable>1</searchable><auth>close</auth></item>")

# name: (value on the fixture cluster, on an invalid one); STALE marks a raise.
CLUSTER_TABLE = {
    "Id": (CID, ""),
    "Name": ("Team", ""),
    "Group": ("g", ""),
    "NewMsgCount": (3, STALE),
    "Type": (pylink.ClusterType.Chatroom, pylink.ClusterType.General),
    "Description": ("about", ""),
    "Bulletin": ("news", ""),
    "PortraitId": ("77", ""),
    "SelfNickname": ("Boss", STALE),
    "SelfRecvSms": (1, STALE),
    "SelfRecvMsg": (2, STALE),
    "SelfOfflineMsg": (4, STALE),
    "Privilege": (P.Owner, P.Invalid),
    "LastPrivilege": (P.Admin, P.Invalid),
    "PValue": ("pv", STALE),
}
CLUSTER_CALLS = {
    "GetDepName": ("dept", STALE),
    "GetDispRule": (5, STALE),
    "GetOrderId": (9, STALE),
    "GetClientType": (pylink.ClientType.Enterprise, STALE),
    "IsJoin": (True, STALE),
    "IsPending": (False, STALE),
}
CARD_TABLE = {
    "Owner": ("o@krvn", ""),
    "Id": ("", ""),
    "AuthType": (pylink.ClusterAuthType.Close, pylink.ClusterAuthType.Open),
    "PortraitId": ("77", STALE),
    "Bulletin": ("news", STALE),
    "CreateTime": ("2026-01-02", STALE),
    "Members": (12, STALE),
    "MemberLimit": (100, STALE),
    "IsSearchable": (True, STALE),
    "Category": ("Work", ""),
    "Nickname": ("Team", ""),
    "Description": ("about", ""),
    "GetPortraitUrl": ("", STALE),
    "SetPortraitUrl": ("", STALE),
    "SmsSetting": (0, STALE),
    "MsgSetting": (0, STALE),
    "PValue": ("pv", ""),
    "DestroyTime": ("", STALE),
}
MEMBER_TABLE = {
    "MemberId": ("m@krvn", ""),
    "MemberFid": ("42", ""),
    "Nickname": ("Mem", STALE),
    "Role": (P.Admin, P.None_),
    "Icon": (3, 0),
    "Status": (pylink.MemberStatus.Online, pylink.MemberStatus.Offline),
    "ExFlag": (7, STALE),
    "QuilloNickname": ("Svc", STALE),
}
MEMBER_CALLS = {
    "CanSpeak": (True, False),
    "CanPrivateMsg": (False, False),
    "GetDepName": ("d2", ""),
    "BelongToKrvn": (True, STALE),
    "GetIdentity": (P.Member, P.Invalid),
}
MEMBER_CARD_TABLE = {
    "Nickname": ("Mimi", ""),
    "Sex": (pylink.SexType.Female, pylink.SexType.Unknown),
    "Description": ("hi", ""),
    "Email": ("m@x.y", ""),
    "TeleNumber": ("123", ""),
}


class ClusterTest(unittest.TestCase):
    def setUp(self):
        self.host = pylink_testhost.TestHost()
        self.host.SignIn()
        self.cluster = self.host.AddCluster(ENT, CID, "Team")
        for field, value in [("group", "g"), ("new_msg_count", 3), ("type", 1), ("description", "about"),
                             ("bulletin", "news"), ("portrait_id", "77"), ("self_nickname", "Boss"),
                             ("recv_sms", 1), ("recv_msg", 2), ("offline_msg", 4), ("privilege", 7),
                             ("last_privilege", 1), ("pvalue", "pv"), ("depname", "dept"), ("disp_rule", 5),
                             ("order_id", 9), ("join_state", 1)]:
            self.host.SetCluster(CID, field, value)
        self.host.SetClusterCard(CID, CARD)
        self.member = self.host.AddMember(CID, "m@krvn", "Mem", 1)
        for field, value in [("fid", "42"), ("icon", 3), ("status", 1), ("ex_flag", 7), ("ovt_nickname", "Svc"),
                             ("can_speak", 1), ("depname", "d2"), ("belong_to_krvn", 1), ("identity", 3)]:
            self.host.SetMember(CID, "m@krvn", field, value)
        self.host.SetMemberCard(CID, "m@krvn", "<x><NICKNAME>Mimi</NICKNAME><SEX>f</SEX><TELEPHONE>123</TELEPHONE>"
                                "<EMAIL>m@x.y</EMAIL><DESC>hi</DESC></x>")
        self.invalid = self.cluster.GetNext()

    def tearDown(self):
        del self.cluster, self.member, self.invalid
        self.host.Destroy()
        self.assertEqual(pylink_testhost.LiveHandles(), 0)

    def check_table(self, valid, invalid, table, call=False):
        for name, (real, neutral) in table.items():
            for obj, expected in [(valid, real), (invalid, neutral)]:
                with self.subTest(cls=type(obj).__name__, name=name, valid=obj.IsValid()):
                    if expected is STALE:
                        with self.assertRaises(ReferenceError):
                            getattr(obj, name)() if call else getattr(obj, name)
                    else:
                        value = getattr(obj, name)() if call else getattr(obj, name)
                        self.assertEqual(value, expected)
                        self.assertIs(type(value), type(expected))

    def test_tables(self):
        self.assertFalse(self.invalid.IsValid())
        self.check_table(self.cluster, self.invalid, CLUSTER_TABLE)
        self.check_table(self.cluster, self.invalid, CLUSTER_CALLS, call=True)
        self.check_table(self.cluster.Vcard, self.invalid.Vcard, CARD_TABLE)
        no_member = self.member.GetNext()
        self.check_table(self.member, no_member, MEMBER_TABLE)
        self.check_table(self.member, no_member, MEMBER_CALLS, call=True)
        self.check_table(self.member.Vcard, no_member.Vcard, MEMBER_CARD_TABLE)
        self.assertEqual(self.cluster.GetFirstMember(), self.member)
        self.assertFalse(self.invalid.GetFirstMember().IsValid())
        self.assertIn(CID, repr(self.cluster))
        self.assertIn("invalid", repr(self.invalid))

    def test_value_rules(self):
        cases = [
            # (setter field, value, property, expected)
            ("join_state", 2, "IsPending", True),
            ("join_state", 0, "IsJoin", False),
            ("join_state", 0, "IsPending", False),
            ("join_state", 3, "IsJoin", False),
        ]
        for field, value, name, expected in cases:
            with self.subTest(field=field, value=value, name=name):
                self.host.SetCluster(CID, field, value)
                self.assertIs(getattr(self.cluster, name)(), expected)
        # Member status: the user's own entry is online whatever its byte says.
        me = self.host.AddMember(CID, "me@krvn", "Me", 3)
        self.host.SetMember(CID, "m@krvn", "status", 0)
        self.assertEqual((me.Status, self.member.Status), (pylink.MemberStatus.Online, pylink.MemberStatus.Offline))
        self.host.SetMember(CID, "m@krvn", "belong_to_krvn", 0)
        self.assertFalse(self.member.BelongToKrvn())

    def test_writes_reach_every_object_of_the_record(self):
        again = self.host.FirstCluster(ENT)
        self.cluster.NewMsgCount = 7
        self.assertEqual(again.NewMsgCount, 7)
        for value, stored in [(300, 44), (-1, 255), (0, 0)]:
            self.member.ExFlag = value
            self.assertEqual(self.cluster.GetFirstMember().ExFlag, stored)
        with self.assertRaises(TypeError):
            self.member.ExFlag = "1"

    def test_self_nickname_fallbacks(self):
        self.host.SetAgent("login_name", "Own")
        self.host.SetAgent("pe_nickname", "PeOwn")
        pe = self.host.AddCluster(PE, "p1@ean.krvn", "Pe")
        self.host.SetCluster(CID, "self_nickname", "")
        self.assertEqual((self.cluster.SelfNickname, pe.SelfNickname), ("Own", "PeOwn"))
        self.host.SetCluster("p1@ean.krvn", "self_nickname", "Mine")
        self.assertEqual(pe.SelfNickname, "Mine")

    def test_member_card_counts_and_sex(self):
        for member, sex, expected in [("12", "M", (0, 0, 1)), ("0/500", "x", (0, 500, 0)),
                                             ("12/100", "F", (12, 100, 2))]:
            with self.subTest(member=member):
                self.host.SetClusterCard(CID, "<item><member>%s</member></item>" % member)
                self.host.SetMemberCard(CID, "m@krvn", "<x><SEX>%s</SEX></x>" % sex)
                card = self.cluster.Vcard
                self.assertEqual((card.Members, card.MemberLimit, self.member.Vcard.Sex), expected)

    def test_category_walk(self):
        top = self.host.SetCategories("Work/Dev;Work/Ops;Fun")
        names = []
        node = top
        while node:
            names.append((node.Name, [c.Name for c in self.children(node)]))
            node = node.GetNext()
        self.assertEqual(names, [("Work", ["Dev", "Ops"]), ("Fun", [])])
        leaf = top.GetChild().GetNext()
        self.assertEqual((leaf.GetChild().IsValid(), leaf.GetNext().IsValid(), leaf.GetNext().Name), (False, False, ""))
        self.assertEqual(top.Id, 0)
        with self.assertRaises(ReferenceError):
            leaf.GetNext().Id

    @staticmethod
    def children(node):
        child = node.GetChild()
        while child:
            yield child
            child = child.GetNext()

    def test_removed_records_go_stale(self):
        card, member_card = self.cluster.Vcard, self.member.Vcard
        self.host.RemoveMember(CID, "m@krvn")
        self.assertFalse(self.member.IsValid())
        self.assertFalse(member_card.IsValid())
        self.assertTrue(self.cluster.IsValid())
        self.host.RemoveCluster(ENT, CID)
        for obj in [self.cluster, card, self.member]:
            with self.subTest(obj=repr(obj)):
                self.assertFalse(obj)
                self.assertIn("stale", repr(obj))
        with self.assertRaises(ReferenceError):
            self.cluster.NewMsgCount = 1
        with self.assertRaises(ReferenceError):
            self.cluster.GetOffLineMsg(CID, 1)
        self.assertEqual(self.host.TakeSent(), b"")

    def test_agent_destroyed(self):
        category = self.host.SetCategories("A")
        self.host.Destroy()
        for obj in [self.cluster, self.member, category, self.cluster.Vcard]:
            self.assertFalse(obj.IsValid())
        with self.assertRaises(ReferenceError):
            self.cluster.SelfNickname

    def test_offline_messages_request(self):
        self.cluster.GetOffLineMsg("c9@cluster.krvn", 20)
        self.assertEqual(self.host.TakeSent(),
                         b"<iq type='get' to='c9@cluster.krvn' from='me@krvn' fid='555'>"
                         b"<query xmlns='jabber:x:clusterofflinemsg' amount='20'/></iq>")
        with self.assertRaises(TypeError):
            self.cluster.GetOffLineMsg(1, 20)
        with self.assertRaises(ValueError):
            self.cluster.GetOffLineMsg("c\x00", 20)

    def test_a_call_from_another_thread_while_the_agent_is_busy_raises(self):
        outcome = []

        def other_thread():
            try:
                self.cluster.GetOffLineMsg(CID, 1)
                outcome.append("sent")
            except RuntimeError as e:
                outcome.append(type(e))

        def inside_a_library_call():
            worker = threading.Thread(target=other_thread)
            worker.start()
            worker.join(60)
            # The busy thread itself may call back into the library.
            self.cluster.GetOffLineMsg(CID, 2)

        self.host.CallBusy(inside_a_library_call)
        self.assertEqual(outcome, [RuntimeError])
        self.assertIn(b"amount='2'", self.host.TakeSent())
        # Free again: any thread may call.
        worker = threading.Thread(target=other_thread)
        worker.start()
        worker.join(60)
        self.assertEqual(outcome, [RuntimeError, "sent"])

    def test_every_name_has_a_docstring(self):
        for cls in [pylink.Cluster, pylink.ClusterMember, pylink.ClusterVcard, pylink.MemberVcard,
                    pylink.ClusterCategory, pylink.SearchResult, pylink.QSession, pylink.QSessionChangeInfo,
                    pylink.QPmt, pylink.VexaQ_FtInfo]:
            self.assertTrue(cls.__doc__)
            for name, member in vars(cls).items():
                if not name.startswith("_"):
                    with self.subTest(cls=cls.__name__, name=name):
                        self.assertTrue(getattr(member, "__doc__", None))

    def test_enumerations(self):
        self.assertEqual(sorted(pylink.ClusterlistUpdateType.values), list(range(1, 13)))
        self.assertEqual(int(pylink.ClusterlistUpdateType.ApplyDenied), 11)
        self.assertEqual(int(P.None_), 6)
        self.assertIs(getattr(P, "None"), P.None_)
        self.assertEqual(int(pylink.ClusterHistoryType.Large), 2)
        self.assertEqual(int(pylink.ClusterUpdateType.PersonalInfo), 10)
        self.assertFalse(hasattr(pylink, "Chatroom"))
        with self.assertRaises(TypeError):
            pylink.Cluster()
        self.assertEqual(pylink.Cluster(self.cluster), self.cluster)


if __name__ == "__main__":
    unittest.main()
