"""EntBuddy, EntGroup, EntPermission and EntGlobalPower read the directory records the library keeps."""
import unittest

import pylink
import pylink_testhost
from valuetable import STALE, check

ENT, CNT, CTM = 0, 1, 2

# name: (value on the fixture person, on an object that is not valid); STALE marks a raise.
ENT_BUDDY_TABLE = {
    "UserId": ("7@krvn", ""),
    "DisplayName": ("Nick", ""),
    "Presence": (200, STALE),
    "GbCode": (b"\xc4\xe3", b""),
    "GroupIds": ([10], []),
    "RealName": ("Real", ""),
    "PrsPortrait": ("0", "0"),
    "PrsImpresa": ("mood", ""),
    "Status": ("away", ""),
    "PrsCapPOC": (True, STALE),
    "PrsCapVM": (True, STALE),
    "PrsCapTP": (True, STALE),
    "Caps": (4294967295, STALE),
    "Fid": ("1007", ""), "fid": ("1007", ""),
    "Tid": ("13900000007", ""), "tid": ("13900000007", ""),
    "Wid": ("w7", ""), "wid": ("w7", ""),
    "ServiceStatus": (1, STALE),
    "Pool": ("fl7", ""),
    "Email": ("a@b.c", ""),
    "Title": ("boss", ""),
    "PrsSms": (True, STALE),
    "DeptAdmin": (1, STALE),
    "Remark": ("rem", ""),
    "IsTermPc": (True, STALE),
    "IsTermOther": (False, STALE),
    "PrsDevice": (15, STALE),
    "BuddyType": (pylink.EntBuddyType.EntBuddyTypeNormal, STALE),
    "Block": (2, STALE),
    "Relation": (3, STALE),
    "Eid": ("e1", ""),
    "Corp": ("Acme", ""),
    "DeskTel": ("010", ""),
    "OtherTel": ("020", ""),
    "IsSuperior": (True, False),
    "GetIMSUser": ("ims", ""),
}


class EntTest(unittest.TestCase):
    def setUp(self):
        self.host = pylink_testhost.TestHost()
        self.group = self.host.AddEntGroup(ENT, "Sales", 10, super_did=1, order_id=5, gbcode=b"\xcf\xfa")
        self.person = self.host.AddEntBuddy(ENT, "7@krvn", 10, order_id=3)
        for field, value in [("nickname", "Nick"), ("gbcode", b"\xc4\xe3"), ("name", "Real"),
                             ("impresa", "mood"), ("status", "away"), ("fid", "1007"), ("tid", "13900000007"),
                             ("wid", "w7"), ("pool", "fl7"), ("email", "a@b.c"), ("title", "boss"),
                             ("remark", "rem"), ("eid", "e1"), ("corp", "Acme"), ("desk_tel", "010"),
                             ("other_tel", "020"), ("ims_user", "ims"), ("presence", 200), ("caps", 4294967295),
                             ("service_status", 1), ("dept_admin", 1), ("device", 15), ("block", 2),
                             ("relation", 3), ("superior", 1)]:
            self.host.SetEnt(ENT, "7@krvn", field, value)
        self.invalid = self.person.GetNext()

    def tearDown(self):
        del self.person, self.group, self.invalid
        self.host.Destroy()
        self.assertEqual(pylink_testhost.LiveHandles(), 0)

    def test_ent_buddy_table(self):
        self.assertEqual((self.person.IsValid(), self.invalid.IsValid()), (True, False))
        for name, (real, invalid) in ENT_BUDDY_TABLE.items():
            with self.subTest(name=name):
                check(self, self.person, name, real)
                check(self, self.invalid, name, invalid)
        self.assertTrue(self.person.BelongToKrvn())
        self.assertEqual(self.person.GetOrderId(10), 3)
        self.assertIn("7@krvn", repr(self.person))
        self.assertIn("invalid", repr(self.invalid))
        self.assertFalse(self.invalid.GetNext().IsValid())
        for name in ["BelongToKrvn", "GetOrderId"]:
            with self.assertRaises(ReferenceError):
                getattr(self.invalid, name)(*([10] if name == "GetOrderId" else []))
        with self.assertRaises(ReferenceError):
            self.invalid.PermissionTo
        with self.assertRaises(TypeError):
            pylink.EntBuddy()

    def test_derived_answers(self):
        self.host.SetEnt(ENT, "7@krvn", "portrait", "")
        self.assertEqual(self.person.PrsPortrait, "0")
        self.host.SetEnt(ENT, "7@krvn", "portrait", "p9")
        self.assertEqual(self.person.PrsPortrait, "p9")
        for caps, vm, tp in [(3, True, True), (2, True, False), (1, False, True), (0, False, False)]:
            self.host.SetEnt(ENT, "7@krvn", "caps", caps)
            self.assertEqual((self.person.PrsCapVM, self.person.PrsCapPOC, self.person.PrsCapTP), (vm, vm, tp))
        for carrier, status, sms, krvn in [(0, 1, True, True), (0, 0, False, True), (1, 1, False, False)]:
            self.host.SetEnt(ENT, "7@krvn", "type", carrier)
            self.host.SetEnt(ENT, "7@krvn", "service_status", status)
            self.assertEqual((self.person.PrsSms, self.person.BelongToKrvn()), (sms, krvn))
        client = self.host.AddEntBuddy(CNT, "c@krvn", 0)
        self.host.SetEnt(CNT, "c@krvn", "buddy_type", 1)
        self.host.SetEnt(CNT, "c@krvn", "name", "Client")
        self.assertEqual((client.DisplayName, client.BuddyType), ("Client", pylink.EntBuddyType.EntBuddyTypeClient))

    def test_departments_and_order(self):
        self.host.AddEntGroup(ENT, "Support", 11)
        self.host.AddEntBuddy(ENT, "7@krvn", 11, order_id=9)
        self.assertEqual(sorted(self.person.GroupIds), [10, 11])
        self.assertEqual((self.person.GetOrderId(10), self.person.GetOrderId(11), self.person.GetOrderId(12)),
                         (3, 9, -1))
        # Removed from one department the person stays; from its last one the record goes.
        self.host.RemoveEntBuddy(ENT, "7@krvn", 11)
        self.assertTrue(self.person.IsValid())
        permission = self.person.PermissionTo
        self.host.RemoveEntBuddy(ENT, "7@krvn", 10)
        for obj in [self.person, permission]:
            self.assertFalse(obj.IsValid())
            self.assertIn("stale", repr(obj))
        self.assertEqual((self.person.UserId, self.person.GroupIds, self.person.IsSuperior), ("", [], False))
        with self.assertRaises(ReferenceError):
            self.person.Presence
        with self.assertRaises(ReferenceError):
            permission.Message

    def test_group_table_and_walk(self):
        g = self.group
        self.assertEqual((g.GroupName, g.GroupId, g.SuperGroupId, g.OrderId, g.BuddyCount, g.GBCode, g.GroupType),
                         ("Sales", 10, 1, 5, 1, b"\xcf\xfa", pylink.EntGroupType.EntGroupTypeNormal))
        self.assertEqual(g.GetBuddyByIndex(0), self.person)
        for index in [-1, 1, 1000]:
            self.assertFalse(g.GetBuddyByIndex(index).IsValid())
        self.assertEqual(pylink.EntGroup(g), g)
        self.assertIn("Sales", repr(g))
        custom = self.host.AddEntGroup(CTM, "Mine", 3, group_type=2)
        self.assertEqual(custom.GroupType, pylink.EntGroupType.EntGroupTypeCustom)
        self.assertFalse(custom.GetNext().IsValid())
        end = custom.GetNext()
        self.assertEqual((end.GroupName, end.BuddyCount, end.GBCode), ("", 0, b""))
        self.assertFalse(end.GetBuddyByIndex(0).IsValid() or end.GetNext().IsValid())
        for name in ["GroupId", "SuperGroupId", "OrderId", "GroupType"]:
            with self.subTest(name=name), self.assertRaises(ReferenceError):
                getattr(end, name)

    def test_permissions_fall_back_to_the_enterprise_flags(self):
        self.host.SetGlobalPermission((1, 0, 1, 1))
        cases = [((4, 4, 4, 4), (1, 0, 1, 1)), ((0, 1, 2, 0), (0, 1, 2, 0)), ((4, 255, 3, 4), (1, -1, 3, 1))]
        for own, seen in cases:
            with self.subTest(own=own):
                self.host.SetEnt(ENT, "7@krvn", "permission_to", own)
                p = self.person.PermissionTo
                self.assertEqual((p.MobilePhone, p.Phone, p.OtherPhone, p.Message), seen)
        self.host.SetGlobalPermission((4, 4, 4, 4))
        self.host.SetEnt(ENT, "7@krvn", "permission_from", (4, 0, 0, 4))
        self.assertEqual(self.person.PermissionFrom.MobilePhone, 4)
        self.assertEqual(self.person.PermissionFrom, self.person.PermissionFrom)
        self.assertNotEqual(self.person.PermissionFrom, self.person.PermissionTo)
        self.assertEqual(int(pylink.EmptMassField.Message), 8)

    def test_global_power(self):
        power = self.host.GlobalPower((1, 0, 2, 3))
        self.assertEqual((power.Meet, power.SecretVcard, power.AvoidDisturb, power.Pluse), (1, 0, 2, 3))
        self.assertTrue(power.IsValid())
        self.host.Destroy()
        self.assertFalse(power)
        self.assertFalse(self.person or self.group)
        with self.assertRaises(ReferenceError):
            power.Meet


if __name__ == "__main__":
    unittest.main()
