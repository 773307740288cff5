"""QPmt and VexaQ_FtInfo are copies: QPmt's items and fid read and write their own bytes, VexaQ_FtInfo keeps its
texts and data after the message that carried it is gone."""
import copy
import unittest

import pylink
import pylink_testhost

# Item names in the record's order.
ITEMS = ["Quillo", "Basic", "Identity", "Phone", "Email", "Business", "Ivr", "Auth", "Stranger", "Birthday",
         "Presence", "Contact", "Buddy", "Location"]


class QPmtTest(unittest.TestCase):
    def setUp(self):
        self.host = pylink_testhost.TestHost()
        self.pmt = self.host.Pmt("f1", list(range(1, 15)))

    def tearDown(self):
        self.host.Destroy()
        self.assertEqual(pylink_testhost.LiveHandles(), 0)

    def test_items_read_their_own_bytes(self):
        self.assertEqual([getattr(self.pmt, name) for name in ITEMS], list(range(1, 15)))
        self.assertEqual((self.pmt.fid, self.pmt.Fid), ("f1", "f1"))
        empty = self.host.Pmt(None, [])
        self.assertEqual([getattr(empty, name) for name in ITEMS] + [empty.fid], [0] * 14 + [""])

    def test_setting_an_item_keeps_its_low_byte_and_touches_no_other(self):
        for name in ITEMS:
            for value, stored in [(2, 2), (300, 44), (256, 0), (-1, 255)]:
                with self.subTest(name=name, value=value):
                    pmt = pylink.QPmt(self.pmt)
                    setattr(pmt, name, value)
                    self.assertEqual(getattr(pmt, name), stored)
                    self.assertEqual([getattr(pmt, n) for n in ITEMS if n != name],
                                     [getattr(self.pmt, n) for n in ITEMS if n != name])
        with self.assertRaises(TypeError):
            self.pmt.Auth = "1"

    def test_fid(self):
        cases = [("abc", "abc"), ("x", "x"), ("", ""), ("9" * 63, "9" * 63), (b"\xff\xfe", "\udcff\udcfe")]
        for value, expected in cases:
            with self.subTest(value=value):
                self.pmt.Fid = value
                self.assertEqual(self.pmt.fid, expected)
        for bad, error in [("9" * 64, ValueError), ("9" * 200, ValueError), ("a\x00b", ValueError), (None, TypeError)]:
            with self.subTest(bad=bad):
                with self.assertRaises(error):
                    self.pmt.fid = bad
                self.assertEqual(self.pmt.Fid, "\udcff\udcfe")
        self.assertEqual(self.pmt.fid.encode("utf-8", "surrogateescape"), b"\xff\xfe")

    def test_copies_are_independent_and_compare_by_value(self):
        other = pylink.QPmt(self.pmt)
        again = copy.copy(self.pmt)
        self.assertEqual(other, self.pmt)
        other.Presence = 0
        other.Fid = "f2"
        self.assertNotEqual(other, self.pmt)
        self.assertEqual((self.pmt.Presence, self.pmt.Fid, again.Presence), (11, "f1", 11))
        with self.assertRaises(TypeError):
            hash(self.pmt)
        with self.assertRaises(TypeError):
            pylink.QPmt()
        self.assertIn("f1", repr(self.pmt))


class FtInfoTest(unittest.TestCase):
    def setUp(self):
        self.host = pylink_testhost.TestHost()

    def tearDown(self):
        self.host.Destroy()
        self.assertEqual(pylink_testhost.LiveHandles(), 0)

    def test_fields_outlive_the_message(self):
        info = self.host.FtInfo("T1", "push", 4, b"\x00ab\x00", "S9")
        copied = pylink.VexaQ_FtInfo(info)
        self.assertEqual((info.ftid, info.action, info.seqid, info.data, info.session_id),
                         ("T1", "push", 4, b"\x00ab\x00", "S9"))
        self.assertTrue(info.msg.IsValid())
        self.assertEqual(copied, info)
        self.assertEqual(hash(copied), hash(info))
        self.host.DropMessages()
        self.assertFalse(info.msg.IsValid())
        self.assertEqual((info.ftid, info.data, copied.action), ("T1", b"\x00ab\x00", "push"))

    def test_missing_texts(self):
        info = self.host.FtInfo("T2", "", -1, b"", "")
        self.assertEqual((info.action, info.data, info.session_id, info.seqid), ("invalid", b"", "", -1))
        with self.assertRaises(AttributeError):
            info.ftid = "x"
        with self.assertRaises(TypeError):
            pylink.VexaQ_FtInfo()


if __name__ == "__main__":
    unittest.main()
