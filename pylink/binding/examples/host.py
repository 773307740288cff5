"""A minimal pylink host on asyncio over TCP: navigates, signs in, prints the first message it receives and
logs out.

    python3 host.py NAV_HOST NAV_PORT NUMBER PASSWORD

The agent does no input or output itself: every block it wants sent comes out of OnSendMessage (until the stream
server is known, an HTTP request to the navigation server its Host header names; then bytes for the stream), and
everything received goes back in through Parse. Callbacks run inside Parse and the other Agent methods, so they only queue work for the loop.
"""
import asyncio
import sys
from typing import Optional

import pylink


class Host(pylink.Agent):
    def __init__(self) -> None:
        super().__init__()
        self.outbox: list[tuple[str, int, bytes]] = []  # blocks to send, in order
        self.stream_address: Optional[tuple[str, int]] = None
        self.received: Optional[tuple[str, str]] = None  # the first message: (sender, text)
        self.failure: Optional[str] = None

    def OnSendMessage(self, host: str, port: int, data: bytes) -> int:
        self.outbox.append((host, port, data))
        return len(data)

    def OnDispatch(self, kind: int, result: int, address: str, port: int) -> None:
        if kind == 0:
            if result != 200:
                self.failure = "navigation refused: %d" % result
                return
            self.PD_Dispatch()                  # the second navigation names the stream server
        elif result < 0 or port == 0:
            self.failure = "no stream server"
        else:
            self.stream_address = (address, port)
            self.Login()                        # its first bytes open the stream

    def OnS2CMessage(self, message: pylink.Message) -> None:
        if self.received is None:
            self.received = (message.SenderUserId, message.Text)


def navigation_server(request: bytes) -> tuple[str, int]:
    """The host and port of a navigation request's Host header."""
    for line in request.split(b"\r\n\r\n", 1)[0].split(b"\r\n"):
        if line.lower().startswith(b"host:"):
            host, _, port = line[5:].strip().decode().rpartition(":")
            return host, int(port)
    raise RuntimeError("a navigation request without a Host header")


async def http_exchange(host: str, port: int, data: bytes) -> bytes:
    reader, writer = await asyncio.open_connection(host, port)
    writer.write(data)
    await writer.drain()
    answer = await reader.read()                # the server closes after its answer
    writer.close()
    await writer.wait_closed()
    return answer


async def run(nav_host: str, nav_port: int, number: str, password: str,
              timeout: float = 10.0) -> tuple[str, str]:
    agent = Host()
    agent.ClientVersion = "4.0.0"
    agent.UA = "pylink-example"
    agent.DomainName = "krvn"
    agent.DispatchType = "1"
    agent.Fid = number
    agent.QuilloPWD = password
    if not agent.Init():
        raise RuntimeError("the library agent cannot be created")
    agent.SetDispatcher(nav_host, nav_port)
    agent.GD_Dispatch()
    stream: Optional[tuple[asyncio.StreamReader, asyncio.StreamWriter]] = None
    loop = asyncio.get_running_loop()
    deadline = loop.time() + timeout
    try:
        while agent.received is None and agent.failure is None:
            if loop.time() > deadline:
                raise TimeoutError("no message arrived")
            while agent.outbox:
                host, port, data = agent.outbox.pop(0)
                if not host and agent.stream_address is None:
                    host, port = navigation_server(data)
                if host:
                    agent.Parse(await http_exchange(host, port, data))
                else:
                    if stream is None:
                        if agent.stream_address is None:
                            raise RuntimeError("stream bytes before the stream server is known")
                        stream = await asyncio.open_connection(*agent.stream_address)
                    stream[1].write(data)
                    await stream[1].drain()
            if stream is None:
                await asyncio.sleep(0.01)
                continue
            try:
                chunk = await asyncio.wait_for(stream[0].read(4096), 0.2)
            except asyncio.TimeoutError:
                agent.TimerExecute()
                continue
            if not chunk:
                agent.failure = "the server closed the stream"
                break
            agent.Parse(chunk)
        received = agent.received
        if agent.failure is not None or received is None:
            raise RuntimeError(agent.failure)
        print("message from %s: %s" % received, flush=True)
        agent.Logout()
        while agent.outbox and stream is not None:
            stream[1].write(agent.outbox.pop(0)[2])
        if stream is not None:
            await stream[1].drain()
    finally:
        if stream is not None:
            stream[1].close()
        agent.Destroy()
    return received


def main(argv: list[str]) -> int:
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    asyncio.run(run(argv[1], int(argv[2]), argv[3], argv[4]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
