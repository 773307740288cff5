"""Module frame: import, help texts, text rules, value-object lifetime and the live counters."""
import copy
import os
import pydoc
import subprocess
import sys
import unittest

import pylink
import pylink_testhost

ENT = 1


class FrameTest(unittest.TestCase):
    def test_help_shows_python_signatures_and_docstrings(self):
        text = pydoc.render_doc(pylink.Buddy, renderer=pydoc.plaintext)
        self.assertRegex(text, r"GetNext\( (\(Buddy\))?self\) -> Buddy")
        self.assertRegex(text, r"__repr__\( (\(Buddy\))?self\) -> str")
        self.assertIn("return next buddy", text)
        self.assertNotIn("C++ signature", text)
        for cls in [pylink.Buddy, pylink.Group, pylink.Vcard, pylink.AskNotification, pylink.ChatroomCommand,
                    pylink.EntBuddy, pylink.EntGroup, pylink.EntPermission, pylink.EntGlobalPower, pylink.Message]:
            for name, member in vars(cls).items():
                if not name.startswith("_"):
                    with self.subTest(cls=cls.__name__, name=name):
                        self.assertTrue(getattr(member, "__doc__", None), name)

    def test_value_classes_are_copied_not_made(self):
        with self.assertRaises(TypeError):
            pylink.Buddy()
        with self.assertRaises(TypeError):
            pylink.Group(pylink.CreateMimicBuddy("a", "", "", "")) if hasattr(pylink, "CreateMimicBuddy") \
                else pylink.Group(1)

    def test_enumerations_stay_in_their_namespace(self):
        self.assertEqual(int(pylink.PresenceShow.Online), 1)
        self.assertFalse(hasattr(pylink, "Online"))
        self.assertIsInstance(pylink.BuddyFlag.Friend, int)

    def test_zero_byte_in_a_text_argument_raises(self):
        with self.assertRaises(ValueError):
            pylink.CalcMD5Pass("a\x00", "b")

    def test_import_from_an_installed_prefix(self):
        prefix = os.environ.get("PYLINK_INSTALL_PREFIX")
        if not prefix:
            self.skipTest("no install prefix given")
        env = dict(os.environ, PYTHONPATH=prefix)
        out = subprocess.run([sys.executable, "-c", "import pylink; print(pylink.MD5(''))"], env=env,
                             capture_output=True, text=True, check=True)
        self.assertEqual(out.stdout.strip(), "D41D8CD98F00B204E9800998ECF8427E")


class LifetimeTest(unittest.TestCase):
    def setUp(self):
        self.host = pylink_testhost.TestHost()
        self.group = self.host.AddGroup(ENT, 7, "Friends")
        self.buddy = self.host.AddBuddy(ENT, "1@krvn", 7)

    def tearDown(self):
        del self.buddy, self.group
        self.host.Destroy()
        del self.host
        self.assertEqual(pylink_testhost.LiveHandles(), 0)
        self.assertEqual(pylink_testhost.LiveAgents(), 0)

    def assertDead(self, obj):
        self.assertFalse(obj.IsValid())
        self.assertFalse(obj)
        self.assertIn("stale", repr(obj))

    def test_one_handle_per_record(self):
        again = self.group.GetFirstBuddy()
        self.assertEqual(again, self.buddy)
        self.assertEqual(hash(again), hash(self.buddy))
        self.assertEqual(pylink.Buddy(self.buddy), self.buddy)
        self.assertEqual(copy.copy(self.buddy).UserId, "1@krvn")

    def test_buddy_deleted_by_the_library(self):
        self.host.RemoveBuddy(ENT, "1@krvn")
        self.assertDead(self.buddy)
        with self.assertRaises(ReferenceError):
            self.buddy.Presence
        self.assertEqual(self.buddy.UserId, "")
        self.assertEqual(self.buddy.GroupId, -1)
        self.assertTrue(self.group.IsValid())

    def test_group_deleted_by_the_library(self):
        self.host.DeleteGroup(ENT, 7)
        self.assertDead(self.group)
        self.assertDead(self.buddy)
        with self.assertRaises(ReferenceError):
            self.group.GroupName
        self.assertFalse(self.group.GetNext().IsValid())

    def test_agent_destroyed(self):
        first = self.host.FirstGroup(ENT)
        self.host.Destroy()
        for obj in [self.group, self.buddy, first]:
            self.assertDead(obj)
        with self.assertRaises(ReferenceError):
            self.buddy.Mark = True

    def test_callback_record_dies_when_the_callback_returns(self):
        kept = []
        self.host.CallWithScopedBuddy(ENT, "1@krvn", lambda b: kept.append((b, b.UserId, b.IsValid())))
        buddy, user, valid = kept[0]
        self.assertEqual((user, valid), ("1@krvn", True))
        self.assertDead(buddy)

    def test_nickname_bytes_round_trip(self):
        raw = b"\xff\xfename"
        self.host.Set(ENT, "1@krvn", "localname", raw)
        name = self.buddy.Localname
        self.assertIsInstance(name, str)
        self.assertEqual(name.encode("utf-8", "surrogateescape"), raw)
        self.host.Set(ENT, "1@krvn", "remark", name)
        self.assertEqual(self.buddy.Remark.encode("utf-8", "surrogateescape"), raw)
        with self.assertRaises(ValueError):
            self.host.Set(ENT, "1@krvn", "remark", "a\x00b")

    def test_many_value_objects_leave_no_handles(self):
        for _ in range(100000):
            b = self.group.GetFirstBuddy()
            g = b.Group
        del b, g
        self.assertEqual(pylink_testhost.LiveHandles(), 2)


if __name__ == "__main__":
    unittest.main()
