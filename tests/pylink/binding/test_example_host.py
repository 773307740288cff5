"""examples/host.py signs in against a Python peer on 127.0.0.1 that plays navigation and the stream, and prints
the one message the peer sends."""
import os
import re
import socket
import socketserver
import subprocess
import sys
import threading
import unittest

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "..", "pylink", "binding", "examples", "host.py")
STREAM = "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>"


def http_answer(body):
    return ("HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body.encode()), body)).encode()


class Peer:
    """A navigation server (both requests) and a stream server, each on its own port."""

    def __init__(self):
        self.requests = []
        peer = self

        class Navigation(socketserver.BaseRequestHandler):
            def handle(self):
                data = b""
                while b"\r\n\r\n" not in data:
                    chunk = self.request.recv(4096)
                    if not chunk:
                        return
                    data += chunk
                head, body = data.split(b"\r\n\r\n", 1)
                length = int(re.search(rb"Content-length: (\d+)", head, re.I).group(1))
                while len(body) < length:
                    body += self.request.recv(4096)
                peer.requests.append(head.split(b"\r\n")[0].decode())
                if head.startswith(b"POST /gdisp.xml"):
                    answer = ("<results result='200'><login><jid>123456@krvn</jid><fid>123456</fid><l>7</l>"
                              "<sso>COOKIE</sso></login><config><pd>127.0.0.1:%d</pd></config></results>"
                              % peer.navigation.server_address[1])
                else:
                    answer = "ip=127.0.0.1:%d" % peer.stream.server_address[1]
                self.request.sendall(http_answer(answer))

        class Stream(socketserver.BaseRequestHandler):
            def handle(self):
                data = b""
                while True:
                    chunk = self.request.recv(4096)
                    if not chunk:
                        return
                    data += chunk
                    auth = re.search(rb"<iq type='set'[^>]* id='([^']+)'", data)
                    if auth:
                        break
                peer.requests.append("stream")
                self.request.sendall((STREAM + "<iq type='result' id='%s'/>" % auth.group(1).decode()).encode())
                self.request.sendall(
                    b"<iq type='result' addition='0' last='1'><query xmlns='jabber:iq:roster' version='r1'>"
                    b"<item jid='1@krvn' subscription='both'><group>0</group></item></query></iq>"
                    b"<message from='1@krvn/pc' type='chat'><body>hello from the peer</body></message>")
                while self.request.recv(4096):
                    pass

        socketserver.ThreadingTCPServer.allow_reuse_address = True
        self.navigation = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Navigation)
        self.stream = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Stream)
        for server in (self.navigation, self.stream):
            server.daemon_threads = True
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def close(self):
        for server in (self.navigation, self.stream):
            server.shutdown()
            server.server_close()


class ExampleHostTest(unittest.TestCase):
    def test_signs_in_and_prints_a_message(self):
        peer = Peer()
        try:
            run = subprocess.run([sys.executable, EXAMPLE, "127.0.0.1", str(peer.navigation.server_address[1]),
                                  "123456", "secret"], capture_output=True, text=True, timeout=60)
        finally:
            peer.close()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.strip(), "message from 1@krvn: hello from the peer")
        self.assertEqual(peer.requests, ["POST /gdisp.xml? HTTP/1.1", "POST /pdisp.xml? HTTP/1.1", "stream"])


if __name__ == "__main__":
    unittest.main()
