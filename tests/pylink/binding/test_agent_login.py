"""Agent transport, navigation and login: the exact requests, the navigation answer through OnDispatch and the
GetDispatched getters, login from inside OnDispatch, the keep-alive and Logout, and the argument rules."""
import re
import unittest

import pylink
import pylink_testhost
from test_agent import ROSTER, STREAM, Recorder, presence

GD_ANSWER = (
    "<results result='200'><login><jid>123456@krvn</jid><fid>123456</fid><mp>13800138000</mp>"
    "<ptype>1</ptype><l>7</l><pl>9</pl><sso>COOKIE</sso><auth>TOKEN</auth><personal>1</personal></login>"
    "<config><ssiurl>https://sso.example.net/</ssiurl><eid>E1</eid><pd>pd.example.net:81</pd></config>"
    "<imsinfo><ims>ims.example.net</ims></imsinfo><audio><voice>v.example.net</voice></audio>"
    "<service><quillo status='2' firsttime='1'><regnotice>reg</regnotice><regurl>http://reg/q</regurl>"
    "<unregnotice>unreg</unregnotice><unregurl>http://unreg.example.net/x/y</unregurl></quillo></service>"
    "<system><notice>n0</notice><notice>n1</notice></system>"
    "<upgrade force='1'><url>http://up</url><notice>u0</notice><notice>u1</notice><ver>5</ver></upgrade>"
    "<error code='404'>gone</error><regurl>http://reg</regurl></results>")


def http_answer(body, status="200 OK"):
    return "HTTP/1.1 %s\r\nContent-Length: %d\r\n\r\n%s" % (status, len(body.encode()), body)


class Navigator(Recorder):
    """Signs in from inside OnDispatch, as a host does."""

    def OnDispatch(self, kind, result, address, port):
        self.calls.append(("dispatch", kind, result, address, port, self.Fid, self.Tid))
        if kind == 0 and result == 200:
            self.calls.append(("remote", self.SetRemoteAddr("10.1.2.3", 8080)))
            self.calls.append(("login", self.Login()))


def navigator():
    a = Navigator()
    a.ClientVersion = "4.0.1"
    a.ClientSource = "oem1"
    a.DomainName = "krvn"
    a.UA = "QuilloUA/4"
    a.Ctype = "pc"
    a.DispatchType = "1"
    a.QuilloPWD = "secret"
    a.Init()
    pylink_testhost.SetIdentity(a)  # fake clock and machine; the answer replaces the identity
    a.SetDispatcher("nav.example.net", 8080)
    a.SetV4Domain("example.net")
    return a


def sent_bytes(agent):
    data = b"".join(d for _, _, d in agent.sent)
    agent.sent.clear()
    return data


class LoginRoad(unittest.TestCase):
    def test_navigation_and_login_over_tcp(self):
        a = navigator()
        a.Fid = "123456"
        a.Tid = "13800138000"
        a.TestLineId = "13800138000"
        self.assertEqual(a.GD_Dispatch(), 0)
        request = sent_bytes(a).decode()
        head, body = request.split("\r\n\r\n", 1)
        self.assertEqual(head, "POST /gdisp.xml? HTTP/1.1\r\nHost: nav.example.net:8080\r\n"
                               "X-Online-Host: nav.example.net:8080\r\nUA: QuilloUA/4\r\nAccept: text/plain\r\n"
                               "Version: 4.0.1\r\nX-Up-Calling-Line-ID: 13800138000\r\nContent-length: %d"
                         % len(body))
        self.assertRegex(body, r"^type=1\r\nfid=123456\r\ndomains=example.net\r\nv4digest-type=1\r\n"
                               r"v4pwd=[0-9A-F]{16,}\r\n$")

        a.Fid = ""
        a.Parse(http_answer(GD_ANSWER.replace("<error code='404'>gone</error>", "")))
        # OnDispatch saw the answer's numbers in Fid and Tid, and set the server and logged in from inside.
        dispatch, remote, login = a.take()
        self.assertEqual(dispatch, ("dispatch", 0, 200, "", 0, "123456", "13800138000"))
        self.assertEqual(remote, ("remote", 0))
        self.assertEqual(login[0], "login")
        self.assertGreaterEqual(login[1], 0)
        header = (b"<?xml version='1.0'?><stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
                  b"xmlns='jabber:client' to='krvn'>")
        sent = sent_bytes(a)
        self.assertTrue(sent.startswith(header), sent)
        auth = sent[len(header):].decode()
        self.assertTrue(auth.startswith("<iq type='set' to='krvn' id='%s'" % pylink_testhost.AuthId(a)), auth)
        self.assertIn("<username>123456</username>", auth)
        self.assertIn("<oemtag>oem1</oemtag>", auth)

        # The stream is authenticated; the roster and presences arrive as On calls in order.
        a.Parse(STREAM + "<iq type='result' id='%s'/>" % pylink_testhost.AuthId(a))
        a.Parse(ROSTER)
        a.Parse(presence(1) + presence(2, "dnd"))
        self.assertEqual(a.take("presence"), [("presence", "1@krvn", pylink.PresenceShow.Away),
                                              ("presence", "2@krvn", pylink.PresenceShow.Busy)])
        sent_bytes(a)
        a.SetTimerInterval(2)
        ticks = 0
        while not a.sent and ticks < 100:
            a.TimerExecute()
            ticks += 1
        self.assertEqual(sent_bytes(a), b" ")  # the keep-alive of an idle stream
        a.Logout()
        bye = sent_bytes(a)
        self.assertTrue(bye.startswith(b"<presence type='unavailable'>") and bye.endswith(b"</stream:stream>"), bye)

    def test_login_over_http(self):
        for encrypted in (False, True):
            with self.subTest(encrypted=encrypted):
                self.http_road(encrypted)

    def http_road(self, encrypted):
        a = navigator()
        a.Fid = "123456"
        a.UseHttpTransport(True)
        a.UseHttpEncryption(encrypted)
        a.GD_Dispatch()
        sent_bytes(a)
        a.Parse(http_answer(GD_ANSWER.replace("<error code='404'>gone</error>", "")))
        dispatch, remote, login = a.take()
        self.assertEqual(dispatch[:3], ("dispatch", 0, 200))
        self.assertEqual(remote, ("remote", 0))
        self.assertEqual(sent_bytes(a), b"")  # over HTTP the stream opens at the next tick
        a.TimerExecute()
        body = (b"<?xml version='1.0'?><stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
                b"xmlns='jabber:client' to='krvn'>")
        self.assertEqual(sent_bytes(a),
                         b"POST /openstream.xml?fid=123456 HTTP/1.1\r\nHost: 10.1.2.3:8080\r\n"
                         b"User-Agent: QuilloUA/4\r\nX-Online-Host: 10.1.2.3:8080\r\nContent-Type: text/xml\r\n"
                         b"Cookie: ssic=COOKIE\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        a.Parse(http_answer("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
                            "xmlns='jabber:client' sid='SID1' key='%s'>" % ("1" + "0123456789ABCDEF" * 2)))
        a.TimerExecute()
        auth = sent_bytes(a)
        self.assertTrue(auth.startswith(b"POST /imps.xml?sid=SID1&sequence=1&fid=123456 HTTP/1.1\r\n"), auth)
        self.assertIn(b"Encryption-Flag: %s\r\n" % (b"yes" if encrypted else b"no"), auth)
        if encrypted:  # the body leaves enciphered
            self.assertNotIn(b"jabber:iq:auth", auth)
        else:
            self.assertIn(b"<query xmlns='jabber:iq:auth'>", auth)
            self.assertIn(b"<username>123456</username>", auth)
        a.Parse(http_answer("<iq type='result' id='%s'/>" % pylink_testhost.AuthId(a)))
        a.Parse(http_answer(ROSTER[len(""):]))
        a.Parse(http_answer(presence(1) + presence(2, "dnd")))
        self.assertEqual(a.take("presence"), [("presence", "1@krvn", pylink.PresenceShow.Away),
                                              ("presence", "2@krvn", pylink.PresenceShow.Busy)])
        a.Logout()
        bye = sent_bytes(a)
        self.assertIn(b"<presence type='unavailable'/>", bye)
        self.assertIn(b"</stream:stream>", bye)

    def test_dispatch_getters_read_the_answer(self):
        a = navigator()
        a.Fid = "123456"
        for getter in ("GetDispatchedRegInfo", "GetDispatchedUpgradeUrl", "GetDispatchedMp"):
            self.assertEqual(getattr(a, getter)(), "", getter)
        self.assertEqual(a.GetDispatchedResult(), -1)
        self.assertIsNone(a.GetDispatchedError())
        a.GD_Dispatch()
        a.Parse(http_answer(GD_ANSWER))
        expected = {
            "GetDispatchedNeedRegister": False, "GetDispatchedRegInfo": "reg", "GetDispatchedRegUrl": "http://reg/q",
            "GetDispatchedUpgrade": 1, "GetDispatchedUpgradeInfo": "u0", "GetDispatchedUpgradeUrl": "http://up",
            "GetDispatchedMp": "13800138000", "GetDispatchedFid": "123456", "GetDispatchedId": "123456@krvn",
            "GetDispatchedResult": 200, "GetDispatchedQuilloStatus": 2, "GetDispatchedQuilloFirsttime": 1,
            "GetDispatchedUpgradeForceFlag": 1, "GetDispatchedUnregInfo": "unreg",
            "GetDispatchedUnregUrl": "http://unreg.example.net/x/y",
            "GetDispatchedError": ("gone", "http://reg"),
        }
        for getter, value in expected.items():
            self.assertEqual(getattr(a, getter)(), value, getter)
        self.assertEqual([a.GetDispatchedSystemNotice(i) for i in range(3)], ["n0", "n1", ""])
        self.assertEqual([a.GetDispatchedUpgradeNotice(i) for i in range(3)], ["u0", "u1", ""])
        self.assertEqual(a.GetDispatchedUpgradeValue("ver"), "5")
        self.assertEqual(a.GetDispatchedConfigValue("eid"), "E1")
        self.assertEqual(a.GetDispatchedIMSinfoValue("ims"), "ims.example.net")
        self.assertEqual(a.GetDispatchedAudioValue("voice"), "v.example.net")
        self.assertEqual(a.GetDispatchedConfigValue("none"), "")

        a.GD_Dispatch()
        a.Parse(http_answer("<results result='0'><login><sso>S</sso></login></results>"))
        self.assertIs(a.GetDispatchedNeedRegister(), True)
        self.assertIsNone(a.GetDispatchedError())
        for getter in ("GetDispatchedRegInfo", "GetDispatchedUpgradeUrl", "GetDispatchedUnregUrl",
                       "GetDispatchedUpgradeInfo", "GetDispatchedUnregInfo"):
            self.assertEqual(getattr(a, getter)(), "", getter)
        for getter in ("GetDispatchedUpgrade", "GetDispatchedQuilloStatus", "GetDispatchedUpgradeForceFlag"):
            self.assertIn(getattr(a, getter)(), (0, -1), getter)
        self.assertEqual(a.GetDispatchedSystemNotice(0), "")


class Arguments(unittest.TestCase):
    def test_timer_interval_mapping_and_refusal(self):
        a = pylink.Agent()
        a.Init()
        for given, stored in ((1, 5), (2, 10), (10, 50), (11, 11), (300, 300)):
            a.SetTimerInterval(given)
            self.assertEqual(a.TimerInterval, stored)
        for bad in (0, -3):
            with self.assertRaises(ValueError):
                a.SetTimerInterval(bad)
        self.assertEqual(a.TimerInterval, 300)

    def test_transport_switches_and_texts(self):
        a = pylink.Agent()
        a.Init()
        a.UseHttpTransport(True)
        self.assertEqual(a.IsHttpTransport, 1)
        a.UseHttpTransport(False)
        self.assertEqual(a.IsHttpTransport, 0)
        a.SetDispatchType("7")
        self.assertEqual(a.DispatchType, "7")
        with self.assertRaises(ValueError):
            a.SetDispatcher("h" * 5000, 80)
        with self.assertRaises(ValueError):
            a.SetRemoteAddr("host", 70000)
        with self.assertRaises(ValueError):
            a.SetMD5Pass("a\0b")
        self.assertEqual(a.SetRemoteAddr("host", 65535), 0)

    def test_methods_without_a_library_agent_raise(self):
        a = pylink.Agent()
        for call in (a.GD_Dispatch, a.PD_Dispatch, a.GetCache, a.GetServerTime, a.GetDispatchedResult,
                     lambda: a.SetTimerInterval(5), lambda: a.UseHttpTransport(True)):
            with self.assertRaises(RuntimeError):
                call()
        a.SetDispatchType("1")  # a property of the object only


if __name__ == "__main__":
    unittest.main()
