"""Buddy and Group read their fixture records; mimic and invalid objects answer their neutral values."""
import unittest

import pylink
import pylink_testhost
from valuetable import STALE, check

ENT, PE = 1, 2

# name: (value on the fixture contact, on a mimic, on an invalid object); STALE marks a raise.
BUDDY_TABLE = {
    "UserId": ("1@krvn", "u1", ""),
    "Flag": (pylink.BuddyFlag.Friend, 8, 8),
    "DisplayName": ("Nick", "u1", ""),
    "ChannelType": (0, 0, 0),
    "Presence": (1, STALE, STALE),
    "GbCode": (b"\xc4\xe3", STALE, STALE),
    "GroupId": (7, -1, -1),
    "IsBlocked": (0, STALE, STALE),
    "Localname": ("", "", STALE),
    "OriginalName": ("Nick", "", STALE),
    "RealName": ("Real", "", STALE),
    "PrsPortrait": ("0", STALE, STALE),
    "PrsImpresa": ("mood", STALE, STALE),
    "Status": ("busy", STALE, STALE),
    "PrsDevice": (15, STALE, STALE),
    "PrsSms": (True, STALE, STALE),
    "PrsCapPOC": (True, STALE, STALE),
    "PrsCapVM": (True, STALE, STALE),
    "PrsCapTP": (True, STALE, STALE),
    "FrientType": (0, STALE, STALE),
    "Level": (12, STALE, STALE),
    "Caps": (3, STALE, STALE),
    "Fid": ("1001", "f1", STALE),
    "fid": ("1001", "f1", STALE),
    "Tid": ("t-1", "t1", STALE),
    "tid": ("t-1", "t1", STALE),
    "ServiceStatus": (1, STALE, STALE),
    "MaxFileSize": (4000000000, STALE, STALE),
    "Pool": ("", STALE, STALE),
    "RingCode": ("rc", "", ""),
    "RingSP": ("", "", ""),
    "IsVStreamSupported": (True, STALE, STALE),
    "IsVMsgSupported": (True, STALE, STALE),
    "IsTermPc": (True, STALE, STALE),
    "IsTermOther": (False, STALE, STALE),
    "IsCastUpdated": (False, False, False),
    "Mark": (False, STALE, STALE),
    "Wid": ("", STALE, STALE),
    "Email": ("a@b.c", "", ""),
    "Title": ("", "", ""),
    "DeptAdmin": (0, STALE, STALE),
    "Remark": ("", "", ""),
    "PresenceCount": (0, STALE, STALE),
    "DeskTel": ("010", "", ""),
    "OtherTel": ("", "", ""),
    "IsSuperior": (True, False, False),
    "GetIMSUser": ("", "", ""),
}


class BuddyGroupTest(unittest.TestCase):
    def setUp(self):
        self.host = pylink_testhost.TestHost()
        self.group = self.host.AddGroup(ENT, 7, " Friends", "C4E3")
        self.buddy = self.host.AddBuddy(ENT, "1@krvn", 7)
        for field, value in [("nickname", "Nick"), ("gbcode", b"\xc4\xe3"), ("realname", "Real"),
                             ("impresa", "mood"), ("status", "busy"), ("fid", "1001"), ("tid", "t-1"),
                             ("level", "12"), ("ring_code", "rc"), ("email", "a@b.c"), ("desk_tel", "010"),
                             ("presence", 1), ("device", 15), ("caps", 3), ("service_status", 1),
                             ("flag", 1), ("max_file_size", 4000000000), ("superior", 1)]:
            self.host.Set(ENT, "1@krvn", field, value)
        self.mimic = pylink.CreateMimicBuddy("u1", "", "f1", "t1")
        self.invalid = self.group.GetFirstBuddy().GetNext()

    def tearDown(self):
        del self.buddy, self.group, self.invalid
        self.host.Destroy()
        self.assertEqual(pylink_testhost.LiveHandles(), 0)

    def test_buddy_table(self):
        self.assertEqual((self.buddy.IsValid(), self.mimic.IsValid(), self.invalid.IsValid()), (True, False, False))
        self.assertEqual((self.buddy.IsMimic(), self.mimic.IsMimic(), self.invalid.IsMimic()), (False, True, False))
        for name, (real, mimic, invalid) in BUDDY_TABLE.items():
            with self.subTest(name=name):
                check(self, self.buddy, name, real)
                check(self, self.mimic, name, mimic)
                check(self, self.invalid, name, invalid)
        self.assertIsInstance(self.buddy.Flag, pylink.BuddyFlag)
        self.assertEqual(self.buddy.GetClientType(), pylink.ClientType.Enterprise)
        self.assertEqual(self.buddy.Group, self.group)
        self.assertTrue(self.buddy.BelongToKrvn())
        self.assertIn("1@krvn", repr(self.buddy))
        self.assertIn("mimic", repr(self.mimic))
        self.assertIn("invalid", repr(self.invalid))

    def test_display_name_of_a_mimic(self):
        self.assertEqual(pylink.CreateMimicBuddy("", "Shown", "", "").DisplayName, "Shown")
        self.assertEqual(pylink.CreateMimicBuddy("", "Shown", "", "").UserId, "")
        self.assertEqual(pylink.CreateMimicBuddy("u", "", "f", "t"), pylink.CreateMimicBuddy("u", "", "f", "t"))

    def test_terminals_and_caps(self):
        cases = [(15, "IsTermPc"), (35, None), (0, None), (99, "IsTermOther"), (ord("P"), "IsTermSms"),
                 (ord("R"), "IsTermSymbian"), (45, "IsTermPpc"), (ord("Q"), "IsTermKjava"), (ord("F"), "IsTermWap"),
                 (ord("G"), "IsTermWeb")]
        names = ["IsTermPc", "IsTermKjava", "IsTermSms", "IsTermWap", "IsTermPpc", "IsTermSymbian", "IsTermOther",
                 "IsTermWeb"]
        for device, true_name in cases:
            self.host.Set(ENT, "1@krvn", "device", device)
            with self.subTest(device=device):
                self.assertEqual([n for n in names if getattr(self.buddy, n)], [true_name] if true_name else [])
        self.host.AddGroup(PE, 9, "pe")
        pe = self.host.AddBuddy(PE, "2@ean.krvn", 9)
        for presence, caps in [(1, 4294967295), (0, 4294967231)]:
            self.host.Set(PE, "2@ean.krvn", "service_status", 1)
            self.host.Set(PE, "2@ean.krvn", "presence", presence)
            self.assertEqual(pe.Caps, caps)
            self.assertTrue(pe.BelongToKrvn())
        self.host.Set(ENT, "1@krvn", "friend_type", 2)
        self.assertFalse(self.buddy.BelongToKrvn())

    def test_group_table_and_walk(self):
        g = self.group
        self.assertEqual((g.GroupName, g.GroupId, g.GroupGbcode, g.BuddyCount), ("Friends", 7, b"C4E3", 1))
        self.assertIsInstance(g.Flag, pylink.GroupFlag)
        self.assertEqual(self.host.FirstGroup(ENT).Flag, pylink.GroupFlag.DefaultMyFriend)
        self.assertEqual(g.GetClientType(), pylink.ClientType.Enterprise)
        mimic = pylink.CreateMimicGroup("Mine")
        self.assertEqual((mimic.IsMimic(), mimic.IsValid(), mimic.GroupName, mimic.GroupGbcode), (True, False, "Mine", b""))
        self.assertFalse(mimic.GetNext().IsValid())
        with self.assertRaises(ReferenceError):
            mimic.BuddyCount
        ids = []
        walk = self.host.FirstGroup(ENT)
        while walk:
            ids.append(walk.GroupId)
            walk = walk.GetNext()
        self.assertIn(7, ids)
        self.assertFalse(walk.IsValid())
        default = self.host.FirstGroup(ENT)
        self.assertEqual((default.GroupId, default.GroupName), (0, ""))

    def test_marks(self):
        second = self.host.AddBuddy(ENT, "2@krvn", 7)
        first = self.group.GetFirstBuddy()
        others = [b for b in (first, first.GetNext())]
        others[0].Mark = True
        self.assertFalse(self.group.Mark)
        others[1].Mark = True
        self.assertTrue(self.group.Mark)
        second.Mark = False
        self.assertFalse(self.group.Mark)
        self.group.Mark = False
        self.assertFalse(any(b.Mark for b in others))
        self.buddy.ToggleMark()
        self.assertTrue(self.buddy.Mark)
        self.assertFalse(self.group.Mark)


if __name__ == "__main__":
    unittest.main()
