#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A TCP relay that holds every piece of data for half a round trip in each
direction, as a network link with that latency does: what the sshfs
benchmark puts between ssh and sshd where the kernel has no netem.

    delayrelay.py --listen HOST:PORT --to HOST:PORT --round-trip-ms MS

Each connection accepted is joined to a new connection to the target; data
goes on in order, each piece half a round trip after it arrived, so that
many requests in flight each pay one round trip, not one after another. It
relays until stopped by SIGTERM or SIGINT.
"""
import argparse
import collections
import signal
import socket
import sys
import threading
import time


def address(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


class DelayedPipe:
    """Data from one socket to another, each piece sent delay seconds after
    it was read: one thread reads, one sends when it is due."""

    def __init__(self, source, target, delay, on_end):
        self.source, self.target, self.delay, self.on_end = source, target, delay, on_end
        self.pending = collections.deque()
        self.ready = threading.Condition()
        self.ended = False
        threading.Thread(target=self.read, daemon=True).start()
        threading.Thread(target=self.send, daemon=True).start()

    def read(self):
        while True:
            try:
                data = self.source.recv(1 << 16)
            except OSError:
                data = b""
            with self.ready:
                if data:
                    self.pending.append((time.monotonic() + self.delay, data))
                else:
                    self.ended = True
                self.ready.notify()
            if not data:
                return

    def send(self):
        while True:
            with self.ready:
                self.ready.wait_for(lambda: self.pending or self.ended)
                if not self.pending:
                    break
                due, data = self.pending.popleft()
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            try:
                self.target.sendall(data)
            except OSError:
                break
        try:
            self.target.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        self.on_end()


def join(client, server, delay):
    """Relays between the two sockets both ways; closes them once both
    directions have ended."""
    ends = []
    lock = threading.Lock()

    def on_end():
        with lock:
            ends.append(True)
            if len(ends) == 2:
                client.close()
                server.close()

    DelayedPipe(client, server, delay, on_end)
    DelayedPipe(server, client, delay, on_end)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", type=address, required=True)
    parser.add_argument("--to", type=address, required=True)
    parser.add_argument("--round-trip-ms", type=float, required=True)
    options = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    one_way = options.round_trip_ms / 2000

    listener = socket.create_server(options.listen, reuse_port=False)
    print("delayrelay: listening", file=sys.stderr, flush=True)
    try:
        while True:
            client, _ = listener.accept()
            server = socket.create_connection(options.to)
            for connection in (client, server):
                # Every piece goes out as soon as it is due, as on a link.
                connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            join(client, server, one_way)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
