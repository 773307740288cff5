"""Agent: construction and properties, the library agent's lifetime, the callbacks of a sign-in as On calls, and
the rules for errors raised by On methods, re-entry and other threads."""
import gc
import sys
import threading
import unittest
import weakref

import pylink
import pylink_testhost

STREAM = "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>"
ROSTER = ("<iq type='result' addition='0' last='1'><query xmlns='jabber:iq:roster' version='r1'>"
          + "".join("<item jid='%d@krvn' subscription='both'><group>0</group></item>" % i for i in range(1, 6))
          + "</query></iq>")


def presence(i, show="away"):
    return "<presence from='%d@krvn/pc' type='available'><show>%s</show></presence>" % (i, show)


def message(i, text):
    return "<message from='%d@krvn/pc' type='chat'><body>%s</body></message>" % (i, text)


class Recorder(pylink.Agent):
    """Records every On call with its arguments and every block the library sends."""

    def __init__(self):
        super().__init__()
        self.calls = []
        self.sent = []
        self.buddies = []

    def OnSendMessage(self, host, port, data):
        self.sent.append((host, port, data))
        return len(data)

    def OnPresenceStatus(self, show1, show2, mask, value, buddy):
        self.calls.append(("presence", buddy.UserId, show1))
        self.buddies.append(buddy)

    def OnS2CMessage(self, message):
        self.calls.append(("message", message.Text))

    def OnStatusChanged(self, index, show, client_type):
        self.calls.append(("status", index, show, client_type))

    def OnPrepareUpdateBuddylist(self, update_type, client_type):
        self.calls.append(("prepare", update_type, client_type))

    def OnUpdateBuddylist(self, update_type, client_type):
        self.calls.append(("update", update_type, client_type))

    def OnS2CError(self, source, code, reason):
        self.calls.append(("error", source, code, reason))

    def take(self, kind=None):
        calls = [c for c in self.calls if kind is None or c[0] == kind]
        self.calls = []
        return calls


def signed_in(agent):
    """Inits the agent and signs it in as me@krvn over a scripted stream holding five contacts."""
    assert agent.Init()
    pylink_testhost.SetIdentity(agent)
    agent.QuilloPWD = "pw"
    assert agent.Login() > 0
    agent.Parse(STREAM + "<iq type='result' id='%s'/>" % pylink_testhost.AuthId(agent))
    agent.Parse(ROSTER)
    agent.take()
    agent.sent.clear()
    return agent


class Construction(unittest.TestCase):
    def test_fresh_object_reads_its_start_values(self):
        a = pylink.Agent()
        self.assertEqual(a.TimerInterval, 1)
        self.assertIs(a.QInitPresence, pylink.PresenceShow.Online)
        self.assertEqual(a.IsHttpTransport, 0)
        self.assertIs(a.IsUnicomClient, False)
        self.assertIs(a.IsSupportedVideoStream, False)
        for name in ("ClientVersion", "ClientSource", "DomainName", "DispatchType", "CncDispRegion", "Fid", "fid",
                     "Tid", "tid", "TestLineId", "QuilloPWD", "UA", "Ctype"):
            self.assertEqual(getattr(a, name), "", name)
        with self.assertRaises(TypeError):
            pylink.Agent(1)

    def test_properties_take_texts_and_aliases_share_a_member(self):
        a = pylink.Agent()
        a.fid = "1001"
        self.assertEqual(a.Fid, "1001")
        a.Tid = "138"
        self.assertEqual(a.tid, "138")
        a.UA = "ua \udcff"  # a byte that is not UTF-8 round-trips
        self.assertEqual(a.UA, "ua \udcff")
        with self.assertRaises(ValueError):
            a.DomainName = "kr\0vn"
        a.QInitPresence = pylink.PresenceShow.Away
        self.assertIs(a.QInitPresence, pylink.PresenceShow.Away)
        with self.assertRaises(TypeError):
            a.QInitPresence = 3
        for name in ("TimerInterval", "IsHttpTransport", "IsUnicomClient", "IsSupportedVideoStream"):
            with self.assertRaises(AttributeError):
                setattr(a, name, 1)

    def test_carrier_search_type_lives_in_the_module(self):
        self.assertEqual(int(pylink.CarrierSearchType.Any), 4)
        self.assertFalse(hasattr(pylink.Agent, "CarrierSearchType"))


class Lifetime(unittest.TestCase):
    def test_init_and_destroy_twice(self):
        gc.collect()
        before = pylink_testhost.LiveAgents()
        a = pylink.Agent()
        a.Destroy()  # nothing to destroy yet
        self.assertTrue(a.Init())
        self.assertTrue(a.Init())
        self.assertEqual(pylink_testhost.LiveAgents(), before + 1)
        a.Destroy()
        a.Destroy()
        self.assertEqual(pylink_testhost.LiveAgents(), before)
        self.assertTrue(a.Init())  # a fresh library agent
        del a
        gc.collect()
        self.assertEqual(pylink_testhost.LiveAgents(), before)

    def test_methods_need_the_library_agent(self):
        a = pylink.Agent()
        for call in (a.Login, a.TimerExecute, lambda: a.Parse(b"<x/>"), lambda: a.ParseAudio(b"\0")):
            with self.assertRaises(RuntimeError):
                call()
        a.Logout()  # nothing to log out
        a.Init()
        a.Destroy()
        with self.assertRaises(RuntimeError):
            a.Login()

    def test_an_object_its_handler_refers_to_is_collected_with_its_agent(self):
        gc.collect()
        before = pylink_testhost.LiveAgents()
        a = signed_in(Recorder())
        a.handler = a.OnS2CMessage  # a cycle through self
        a.Parse(presence(1))
        buddy = a.buddies[0]
        self.assertTrue(buddy.IsValid())
        alive = weakref.ref(a)
        del a
        gc.collect()
        self.assertIsNone(alive())
        self.assertFalse(buddy.IsValid())
        del buddy
        self.assertEqual(pylink_testhost.LiveAgents(), before)


class Callbacks(unittest.TestCase):
    def test_sign_in_reaches_the_on_methods_in_order(self):
        a = Recorder()
        a.Init()
        pylink_testhost.SetIdentity(a)
        a.QuilloPWD = "pw"
        self.assertGreater(a.Login(), 0)
        host, port, data = a.sent[0]
        self.assertEqual((host, port), ("", 0))
        self.assertIsInstance(data, bytes)
        self.assertTrue(data.startswith(b"<?xml version='1.0'?><stream:stream"), data)
        a.Parse(STREAM + "<iq type='result' id='%s'/>" % pylink_testhost.AuthId(a))
        a.Parse(ROSTER)
        a.take()
        a.Parse(presence(1) + presence(2, "dnd") + message(3, "hi"))
        self.assertEqual(a.take(), [("presence", "1@krvn", pylink.PresenceShow.Away),
                                    ("presence", "2@krvn", pylink.PresenceShow.Busy),
                                    ("message", "hi")])

    def test_a_subclass_overriding_one_method_gets_only_that(self):
        class OnlyMessages(pylink.Agent):
            def __init__(self):
                super().__init__()
                self.texts = []
                self.calls = []
                self.sent = []

            def OnSendMessage(self, host, port, data):
                return len(data)

            def OnS2CMessage(self, message):
                self.texts.append(message.Text)
                super().OnS2CMessage(message)  # the default does nothing

            def take(self):
                return []

        a = signed_in(OnlyMessages())
        a.Parse(presence(1) + message(2, "one") + message(3, "two"))
        self.assertEqual(a.texts, ["one", "two"])


class Errors(unittest.TestCase):
    def test_an_error_in_a_handler_is_raised_after_the_whole_input(self):
        class Failing(Recorder):
            def OnPresenceStatus(self, show1, show2, mask, value, buddy):
                super().OnPresenceStatus(show1, show2, mask, value, buddy)
                if buddy.UserId == "2@krvn":
                    raise KeyError("second")

        a = signed_in(Failing())
        try:
            a.Parse("".join(presence(i) for i in range(1, 6)))
            self.fail("no error raised")
        except KeyError as e:
            error = e
        self.assertEqual([c[1] for c in a.take("presence")], ["1@krvn", "2@krvn", "3@krvn", "4@krvn", "5@krvn"])
        frames = []
        tb = error.__traceback__
        while tb is not None:
            frames.append(tb.tb_frame.f_code.co_name)
            tb = tb.tb_next
        self.assertIn("OnPresenceStatus", frames)
        a.Parse(message(1, "next"))  # the next input works
        self.assertEqual(a.take("message"), [("message", "next")])

    def test_later_errors_go_to_the_unraisable_hook(self):
        class AlwaysFailing(Recorder):
            def OnPresenceStatus(self, show1, show2, mask, value, buddy):
                raise ValueError(buddy.UserId)

        seen = []
        old = sys.unraisablehook
        sys.unraisablehook = lambda unraisable: seen.append(str(unraisable.exc_value))
        try:
            a = signed_in(AlwaysFailing())
            with self.assertRaises(ValueError) as raised:
                a.Parse(presence(1) + presence(2) + presence(3))
        finally:
            sys.unraisablehook = old
        self.assertEqual(str(raised.exception), "1@krvn")
        self.assertEqual(seen, ["2@krvn", "3@krvn"])

    def test_a_send_handler_returning_none_raises_type_error(self):
        class NoCount(Recorder):
            def OnSendMessage(self, host, port, data):
                self.sent.append(data)

        a = NoCount()
        a.Init()
        pylink_testhost.SetIdentity(a)
        with self.assertRaises(TypeError):
            a.Login()
        self.assertTrue(a.sent)  # the send was made before the error surfaced

    def test_nested_parse_is_fed_after_the_current_input_in_order(self):
        class Nesting(Recorder):
            def OnPresenceStatus(self, show1, show2, mask, value, buddy):
                super().OnPresenceStatus(show1, show2, mask, value, buddy)
                if buddy.UserId == "1@krvn":
                    self.Parse(presence(4))
                    self.Parse(presence(5))
                    self.calls.append(("queued",))

        a = signed_in(Nesting())
        a.Parse(presence(1) + presence(2))
        self.assertEqual([c[1] if len(c) > 1 else c[0] for c in a.take()],
                         ["1@krvn", "queued", "2@krvn", "4@krvn", "5@krvn"])

    def test_destroy_inside_a_callback_waits_for_the_outermost_call(self):
        class Destroying(Recorder):
            def OnS2CMessage(self, message):
                super().OnS2CMessage(message)
                self.held = message
                self.Destroy()
                self.calls.append(("still", message.IsValid()))

        gc.collect()
        before = pylink_testhost.LiveAgents()
        a = signed_in(Destroying())
        a.Parse(message(1, "first") + message(2, "second"))
        self.assertEqual(a.take(), [("message", "first"), ("still", True)])
        self.assertFalse(a.held.IsValid())
        with self.assertRaises(RuntimeError):
            a.Parse(message(1, "late"))
        del a
        gc.collect()
        self.assertEqual(pylink_testhost.LiveAgents(), before)

    def test_another_threads_call_during_a_callback_is_refused(self):
        class Threaded(Recorder):
            def OnS2CMessage(self, message):
                outcome = []

                def other():
                    try:
                        self.TimerExecute()
                        outcome.append("ran")
                    except RuntimeError as e:
                        outcome.append(type(e).__name__)

                t = threading.Thread(target=other)
                t.start()
                t.join()
                self.calls.append(("thread", outcome[0]))

        a = signed_in(Threaded())
        a.Parse(message(1, "x"))
        self.assertEqual(a.take(), [("thread", "RuntimeError")])
        a.TimerExecute()  # after the call, any thread may drive it again


if __name__ == "__main__":
    unittest.main()
