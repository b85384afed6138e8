#!/usr/bin/env python3
"""A TCP relay between the program and a PostgreSQL server, for trying the program by hand with a lost
answer to a COMMIT (the tests use tests/support/relay.h in their own process).

    commit-relay.py <listen-port> <server-port> <control-fifo>

It listens on 127.0.0.1:<listen-port> and forwards every connection to 127.0.0.1:<server-port> as it is,
until told otherwise by a line written to <control-fifo> (made when missing), for example
`echo "drop 1" > fifo`:

    drop N      the next N COMMITs reach the server; once the server has answered each, its answer is
                dropped and the link cut (the server carried the COMMIT out, the program never hears it)
    swallow N   the same, but the link stays open and silent (the program waits for its own bound)
    lose N      the next N COMMITs never reach the server: the link is cut as each comes (the server
                ends the unit of work with the link, nothing of it is kept)
    refuse on   new connections are closed at once (a server that cannot be reached); "refuse off" ends it
    hang on     new connections are accepted and never answered; "hang off" closes them
    pass        clears every armed cut, refuse and hang

A new connection that the server refuses (it is restarting) is closed at once, as the server would close it,
and the relay goes on, so that a trial can lose an answer and restart the server in one go.

Every COMMIT seen and every cut made is printed with the time, so that a trial can show which COMMIT lost
its answer.
"""
import os
import select
import socket
import stat
import sys
import time

COMMIT = b"Q\x00\x00\x00\x0bCOMMIT\x00"  # a simple query "COMMIT" as the client library sends it
READY = b"Z\x00\x00\x00\x05"  # the server's "ready for query" after it answered


def log(text):
    print(time.strftime("%H:%M:%S"), text, flush=True)


class Link:
    def __init__(self, client, server, number):
        self.client, self.server, self.number = client, server, number
        self.awaiting = False  # the COMMIT went through: cut once the server has answered it
        self.swallowing = False

    def close(self):
        for s in (self.client, self.server):
            try:
                s.close()
            except OSError:
                pass


def main():
    listen_port, server_port, fifo = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    if not (os.path.exists(fifo) and stat.S_ISFIFO(os.stat(fifo).st_mode)):
        os.mkfifo(fifo)
    control = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    keep_open = os.open(fifo, os.O_WRONLY)  # so that a writer closing it does not end the reads
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", listen_port))
    listener.listen(16)
    log(f"relaying 127.0.0.1:{listen_port} to 127.0.0.1:{server_port}; control {fifo}")
    links, hung = [], []
    cut, cuts_left, refuse, hang = None, 0, False, False
    pending_text = b""
    number = 0
    while True:
        sockets = [listener, control] + [s for l in links for s in (l.client, l.server)]
        ready, _, _ = select.select(sockets, [], [], 0.5)
        if control in ready:
            pending_text += os.read(control, 4096)
            while b"\n" in pending_text:
                line, pending_text = pending_text.split(b"\n", 1)
                words = line.decode().split()
                if not words:
                    continue
                if words[0] in ("drop", "swallow", "lose"):
                    cut, cuts_left = words[0], int(words[1]) if len(words) > 1 else 1
                elif words[0] == "refuse":
                    refuse = words[1:] == ["on"]
                elif words[0] == "hang":
                    hang = words[1:] == ["on"]
                    if not hang:
                        for s in hung:
                            s.close()
                        hung = []
                elif words[0] == "pass":
                    cut, cuts_left, refuse, hang = None, 0, False, False
                    for s in hung:
                        s.close()
                    hung = []
                log(f"control: {' '.join(words)}  (cut {cut} x{cuts_left}, refuse {refuse}, hang {hang})")
        if listener in ready:
            client, _ = listener.accept()
            number += 1
            if hang:
                hung.append(client)
                log(f"link {number}: hung")
            elif refuse:
                client.close()
                log(f"link {number}: refused")
            else:
                try:
                    server = socket.create_connection(("127.0.0.1", server_port))
                except OSError as e:
                    # The server cannot be reached (it restarts): the client is refused as the server would.
                    client.close()
                    log(f"link {number}: the server refused it ({e.strerror or e}); closed")
                else:
                    links.append(Link(client, server, number))
        for l in list(links):
            data = receive(l.client) if l.client in ready else None
            if data is not None:
                if COMMIT in data:
                    if cut == "lose" and cuts_left > 0:
                        cuts_left -= 1
                        if cuts_left == 0:
                            cut = None
                        log(f"link {l.number}: COMMIT not sent on, link cut")
                        l.close()
                        links.remove(l)
                        continue
                    if cut and cuts_left > 0:
                        cuts_left -= 1
                        log(f"link {l.number}: COMMIT sent on, its answer to be {'dropped' if cut == 'drop' else 'swallowed'}")
                        if cut == "drop":
                            l.awaiting = True
                        else:
                            l.swallowing = True
                        if cuts_left == 0:
                            cut = None
                    else:
                        log(f"link {l.number}: COMMIT passed")
                if not (data and send(l.server, data)):
                    l.close()
                    links.remove(l)
                    continue
            data = receive(l.server) if l.server in ready else None
            if data is None or (data and l.swallowing):
                continue
            if data and l.awaiting:
                if READY in data:
                    log(f"link {l.number}: the server answered the COMMIT; answer dropped, link cut")
                    l.close()
                    links.remove(l)
                continue
            if not (data and send(l.client, data)):
                l.close()
                links.remove(l)


def receive(sock):
    """What the socket has to read; empty once it is closed or failed."""
    try:
        return sock.recv(65536)
    except OSError:
        return b""


def send(sock, data):
    try:
        sock.sendall(data)
        return True
    except OSError:
        return False

if __name__ == "__main__":
    main()
