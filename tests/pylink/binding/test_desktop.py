"""Desktop functions: the autostart entry, named mutexes and events, processes, idle time, proxy and Run key.

They run in a private home: the configuration, data and runtime folders are fresh temporary folders."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

_home = tempfile.TemporaryDirectory(prefix="pylink-desktop-")
for _name in ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"]:
    os.makedirs(os.path.join(_home.name, _name), mode=0o700)
    os.environ[_name] = os.path.join(_home.name, _name)
os.environ["HOME"] = _home.name
for _name in ["http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"]:
    os.environ.pop(_name, None)

import pylink  # noqa: E402  (the folders above must be set first)
import pylink_testhost  # noqa: E402

RUN = "Software\\Microsoft\\Windows\\CurrentVersion\\Run"
INTERNET = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"
REG_SZ = 1


def tearDownModule():
    _home.cleanup()


def wait_for(condition, seconds=20.0):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


class StartupShortcutTest(unittest.TestCase):
    def test_entry_in_the_users_autostart_folder_quotes_its_target(self):
        folder = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart")
        self.assertEqual(pylink.HasStartupShortcut("Quillo"), 0)
        self.assertGreaterEqual(pylink.CreateStartupShortcut("/opt/My Apps/quillo", "Quillo"), 0)
        with open(os.path.join(folder, "Quillo.desktop"), encoding="utf-8") as f:
            self.assertEqual(f.read(), '[Desktop Entry]\nType=Application\nName=Quillo\n'
                                       'Exec="/opt/My Apps/quillo"\nPath=/opt/My Apps/\n')
        self.assertEqual(pylink.HasStartupShortcut("Quillo"), 1)
        pylink.RemoveStartupShortcut("Quillo")
        self.assertEqual(pylink.HasStartupShortcut("Quillo"), 0)
        pylink.RemoveStartupShortcut("Quillo")  # nothing there: nothing happens

    def test_a_folder_that_cannot_be_made_gives_a_failure_status(self):
        config = os.environ["XDG_CONFIG_HOME"]
        blocked = os.path.join(_home.name, "blocked")
        with open(blocked, "w"):
            pass
        os.environ["XDG_CONFIG_HOME"] = blocked  # a file where the folder should be
        try:
            self.assertLess(pylink.CreateStartupShortcut("/bin/true", "X"), 0)
            self.assertEqual(pylink.HasStartupShortcut("X"), 0)
        finally:
            os.environ["XDG_CONFIG_HOME"] = config


class NamedObjectTest(unittest.TestCase):
    def test_a_mutex_is_created_once_and_seen_from_a_second_process(self):
        handle, first = pylink.CreateNamedMutex("pylink-test-mutex")
        self.assertTrue(first)
        self.assertNotEqual(handle, 0)
        again, first_again = pylink.CreateNamedMutex("pylink-test-mutex")
        self.assertFalse(first_again)
        self.assertNotIn(again, (0, handle))
        out = subprocess.run([sys.executable, "-c",
                              "import pylink; print(pylink.CreateNamedMutex('pylink-test-mutex')[1])"],
                             capture_output=True, text=True, timeout=120, check=True)
        self.assertEqual(out.stdout.strip(), "False")
        pylink.CloseWinHandle(again)
        pylink.CloseWinHandle(handle)

    def test_an_auto_reset_event_is_consumed_once(self):
        handle, first = pylink.CreateNamedEvent("pylink-test-event")
        self.assertTrue(first)
        self.assertFalse(pylink.CreateNamedEvent("pylink-test-event")[1])
        self.assertFalse(pylink.IsEventSet(handle))
        pylink.TriggerEvent(handle)
        self.assertTrue(pylink.IsEventSet(handle))
        self.assertFalse(pylink.IsEventSet(handle))
        pylink.TriggerEvent(handle)
        pylink.ResetWinEvent(handle)
        self.assertFalse(pylink.IsEventSet(handle))
        pylink.CloseWinHandle(handle)
        self.assertFalse(pylink.IsEventSet(handle))  # a closed handle is no event
        for call in [pylink.TriggerEvent, pylink.ResetWinEvent, pylink.CloseWinHandle]:
            call(0)
        self.assertFalse(pylink.IsEventSet(0))
        with self.assertRaises(OverflowError):
            pylink.IsEventSet(-1)


class ProcessTest(unittest.TestCase):
    def test_the_command_line_is_an_argument_vector_not_a_shell_command(self):
        folder = tempfile.mkdtemp(dir=_home.name)
        name = os.path.join(folder, "a;b $c")
        self.assertTrue(pylink.pyCreateProcess('/usr/bin/touch "%s"' % name))
        self.assertTrue(wait_for(lambda: os.path.exists(name)))
        self.assertEqual(os.listdir(folder), ["a;b $c"])
        self.assertFalse(pylink.pyCreateProcess("/no/such/program"))

    def test_the_executable_path(self):
        path = os.path.realpath(sys.executable)
        self.assertEqual(pylink.GetAppFullPathW(), path)
        self.assertEqual(pylink.GetAppFullPath(), path)
        self.assertEqual(pylink.GetAppFullPathA(), path)

    def test_the_unsupported_system_notice_returns(self):
        self.assertIsNone(pylink.KeepFromWin98())


class IdleAndNetworkTest(unittest.TestCase):
    def test_input_within_the_period(self):
        pylink_testhost.SetTicks(100000)
        pylink_testhost.UserInput()
        self.assertTrue(pylink.GetMouseKeyStaticTime(1000))
        pylink_testhost.SetTicks(102000)
        self.assertFalse(pylink.GetMouseKeyStaticTime(1000))
        self.assertFalse(pylink.GetMouseKeyStaticTime(2000))
        self.assertTrue(pylink.GetMouseKeyStaticTime(2001))

    def test_connect_state_is_a_bool(self):
        self.assertIsInstance(pylink.GetConnectState(), bool)


class ProxyTest(unittest.TestCase):
    def tearDown(self):
        pylink_testhost.RegDelete(INTERNET, "ProxyEnable")
        pylink_testhost.RegDelete(INTERNET, "ProxyServer")
        os.environ.pop("http_proxy", None)

    def test_without_a_setting_the_environment_proxy_is_used(self):
        self.assertEqual(pylink.GetInternetProxyConfig(), (False, ""))
        os.environ["http_proxy"] = "http://proxy.example:8080"
        self.assertEqual(pylink.GetInternetProxyConfig(), (True, "proxy.example:8080"))

    def test_the_registry_setting_wins(self):
        os.environ["http_proxy"] = "http://proxy.example:8080"
        pylink_testhost.RegSetText(INTERNET, "ProxyServer", "reg.example:3128")
        pylink_testhost.RegSetDword(INTERNET, "ProxyEnable", 0)
        self.assertEqual(pylink.GetInternetProxyConfig(), (False, ""))
        pylink_testhost.RegSetDword(INTERNET, "ProxyEnable", 1)
        self.assertEqual(pylink.GetInternetProxyConfig(), (True, "reg.example:3128"))
        pylink_testhost.RegDelete(INTERNET, "ProxyServer")
        self.assertEqual(pylink.GetInternetProxyConfig(), (True, ""))


class RunKeyTest(unittest.TestCase):
    def tearDown(self):
        for name in ["app", "empty", "long"]:
            self.assertTrue(pylink.RegKeyDeleteAutoRun(name))

    def test_run_values(self):
        cases = [
            # (call, name, text, result)
            (pylink.RegKeyFindAutoRun, "app", "/opt/q", False),
            (pylink.RegKeyDeleteAutoRun, "app", None, True),
            (pylink.RegKeyCreateAutoRun, "app", "/opt/q --min", True),
            (pylink.RegKeyFindAutoRun, "app", "x /opt/q --min y", True),
            (pylink.RegKeyFindAutoRun, "app", "/opt/q", False),
            (pylink.RegKeyCreateAutoRun, "app", "/opt/q --min --tray", True),
            (pylink.RegKeyCreateAutoRun, "app", "/other", False),
            (pylink.RegKeyFindAutoRun, "app", "/opt/q --min", True),
            # An empty value is no value: it matches nothing and a command replaces it.
            (pylink.RegKeyCreateAutoRun, "empty", "", True),
            (pylink.RegKeyFindAutoRun, "empty", "anything", False),
            (pylink.RegKeyCreateAutoRun, "empty", "/opt/q", True),
            (pylink.RegKeyFindAutoRun, "empty", "/opt/q", True),
            # A long value is read whole and never overwritten unseen.
            (pylink.RegKeyCreateAutoRun, "long", "/x" * 1500, True),
            (pylink.RegKeyCreateAutoRun, "long", "/other", False),
            (pylink.RegKeyFindAutoRun, "long", "/x" * 1500, True),
            (pylink.RegKeyDeleteAutoRun, "app", None, True),
            (pylink.RegKeyFindAutoRun, "app", "/opt/q --min", False),
            (pylink.RegKeyDeleteAutoRun, "app", None, True),
        ]
        for call, name, text, result in cases:
            with self.subTest(call=call.__name__, name=name, text=text and text[:20]):
                args = (name,) if text is None else (name, text)
                self.assertIs(call(*args), result)

    def test_values_are_text_with_their_terminating_zero(self):
        self.assertTrue(pylink.RegKeyCreateAutoRun("app", "/opt/程序"))
        kind, data = pylink_testhost.RegGet(RUN, "app")
        self.assertEqual(kind, REG_SZ)
        self.assertEqual(data, "/opt/程序\0".encode("utf-32-le"))


if __name__ == "__main__":
    unittest.main()
