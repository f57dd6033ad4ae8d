#!/usr/bin/python3
"""A local upload sink: answers every HTTP/1.1 request on 127.0.0.1 with a
small XML "OK" reply after reading and discarding its body.

Usage: sink.py PORTFILE
Listens on a free port, writes the port number to PORTFILE, and serves until
killed. Each request's method, target, body size and seconds spent reading
the body go to stderr, one line per request.
"""
import socket
import socketserver
import sys
import time

REPLY_BODY = (b'<?xml version="1.0"?><response><status>OK</status>'
              b'<message>Discarded</message></response>')
CHUNK = 1 << 20


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        buffered = b""
        while True:
            while b"\r\n\r\n" not in buffered:
                data = sock.recv(CHUNK)
                if not data:
                    return
                buffered += data
            head, buffered = buffered.split(b"\r\n\r\n", 1)
            lines = head.split(b"\r\n")
            method, target = lines[0].split(b" ")[:2]
            headers = {}
            for line in lines[1:]:
                name, _, value = line.partition(b":")
                headers[name.strip().lower()] = value.strip()
            if headers.get(b"expect", b"").lower() == b"100-continue":
                sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
            started = time.monotonic()
            if b"chunked" in headers.get(b"transfer-encoding", b"").lower():
                size, buffered = self.discard_chunked(sock, buffered)
            else:
                size, buffered = self.discard(sock, buffered, int(headers.get(b"content-length", b"0")))
            if size is None:
                return
            seconds = time.monotonic() - started
            print("%s %s %d bytes %.3f s" % (method.decode(), target.decode(), size, seconds),
                  file=sys.stderr, flush=True)
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n%s"
                         % (len(REPLY_BODY), REPLY_BODY))

    @staticmethod
    def discard(sock, buffered, length):
        taken = min(len(buffered), length)
        remaining = length - taken
        buffered = buffered[taken:]
        view = bytearray(CHUNK)
        while remaining > 0:
            n = sock.recv_into(view, min(CHUNK, remaining))
            if n == 0:
                return None, b""
            remaining -= n
        return length, buffered

    @staticmethod
    def discard_chunked(sock, buffered):
        total = 0
        while True:
            while b"\r\n" not in buffered:
                data = sock.recv(CHUNK)
                if not data:
                    return None, b""
                buffered += data
            line, buffered = buffered.split(b"\r\n", 1)
            size = int(line.split(b";")[0], 16)
            if size == 0:
                while not buffered.startswith(b"\r\n") and b"\r\n\r\n" not in buffered:
                    data = sock.recv(CHUNK)
                    if not data:
                        break
                    buffered += data
                return total, buffered.split(b"\r\n", 1)[1] if buffered.startswith(b"\r\n") else buffered.split(b"\r\n\r\n", 1)[1]
            got, buffered = Handler.discard(sock, buffered, size + 2)
            if got is None:
                return None, b""
            total += size


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    with open(sys.argv[1], "w") as portfile:
        portfile.write(str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()
