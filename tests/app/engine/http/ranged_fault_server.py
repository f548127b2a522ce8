#!/usr/bin/env python3
"""An HTTP/1.1 server on 127.0.0.1 that serves a large file with ranges, and the faults
that real servers make with ranges.

Usage: ranged_fault_server.py PORT
GET /MODE/NAME[?rate=BYTES_PER_S] serves the file content.bin of the working folder
(written by the test) under the name NAME. Modes:
  plain         ranges honoured ("bytes=a-" and "bytes=a-b")
  wrong-range   a range from a > 0 is answered 206 with the bytes from 0 and a
                Content-Range that says so
  unnamed-range a range from a > 0 is answered 206 with the bytes from 0 and no
                Content-Range
  ignore-range  every request gets 200 and the whole file
  ignore-range-cut  every request gets 200 and the whole file's size, and every body
                is cut off after 40 %
  multipart     a range from a > 0 is answered as multipart/byteranges
  cut-once      the first response is cut off after 40 % of its body; later ones whole
  unknown-total like cut-once, with the whole file chunked (no length) and a range
                answered with a Content-Range that names its last byte but no total
                ("bytes a-b/*") and no length: its end is the connection's close
  busy-once     the first request is answered 503; later ones served
  silent-once   the first request is never answered (the connection stays open); later
                ones served
  changing      like plain, but with a Last-Modified and no ETag (as python's http.server
                and many static servers answer), and a file that changes: version 2
                (content2.bin, a later Last-Modified) is served once the file "v2" exists
                in the working folder, which the server makes itself after answering
                `after=N` requests when given. With `ifrange=1` an If-Range that does not
                name the version served gets 200 and the whole file, as servers do;
                without, If-Range is ignored. With `novalidator=1` neither version
                has a Last-Modified (nor an ETag): only their lengths differ. With
                `ignorerange=1` every request gets 200 and the whole file, and with
                `chunked=1` such a whole file comes chunked, without a length (as CGIs
                answer).
Any method is answered alike (a posted form gets the file too). Every request line and
If-Range and Range header is appended to requests.log in the working folder.
"""
import os
import socketserver
import sys
import threading
import time

_lock = threading.Lock()
_first_done = set()


def content():
    with open("content.bin", "rb") as f:
        return f.read()


_answered = [0]
LAST_MODIFIED = {1: "Sun, 06 Nov 1994 08:49:37 GMT", 2: "Mon, 07 Nov 1994 08:49:37 GMT"}


def version(after):
    """The version to serve for one more request; `after` requests get version 1."""
    with _lock:
        _answered[0] += 1
        if after and _answered[0] > after and not os.path.exists("v2"):
            open("v2", "w").close()
        return 2 if os.path.exists("v2") else 1


def first_time(mode):
    with _lock:
        if mode in _first_done:
            return False
        _first_done.add(mode)
        return True


class Handler(socketserver.BaseRequestHandler):
    def read_head(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return None, None
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            k, _, v = line.partition(":")
            headers[k.strip().lower()] = v.strip()
        # A posted form is read whole before the answer: bytes left unread would reset the
        # connection under the answer when it closes.
        length = int(headers.get("content-length", "0") or "0")
        while len(body) < length:
            chunk = self.request.recv(4096)
            if not chunk:
                break
            body += chunk
        return lines[0], headers

    def send_all(self, head, payload, rate, cut_at=None):
        self.request.sendall(head.encode("latin-1"))
        if cut_at is not None:
            payload = payload[:cut_at]
        step = 16384
        started = time.monotonic()
        for i in range(0, len(payload), step):
            self.request.sendall(payload[i:i + step])
            if rate:
                ahead = (i + step) / rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)

    def send_chunked(self, head, payload, rate, cut_at=None):
        self.request.sendall(head.encode("latin-1"))
        step = 16384
        started = time.monotonic()
        for i in range(0, len(payload), step):
            if cut_at is not None and i >= cut_at:
                return
            piece = payload[i:i + step]
            self.request.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
            if rate:
                ahead = (i + step) / rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)
        self.request.sendall(b"0\r\n\r\n")

    def handle(self):
        line, headers = self.read_head()
        if line is None:
            return
        target = line.split(" ")[1]
        path, _, query = target.partition("?")
        params = dict(p.split("=", 1) for p in query.split("&") if "=" in p)
        parts = path.strip("/").split("/")
        mode = parts[0] if len(parts) == 2 else ""
        rate = int(params.get("rate", "0"))
        rng = headers.get("range", "")
        with _lock:
            with open("requests.log", "a") as log:
                log.write("%s if-range=%s range=%s\n" % (line, headers.get("if-range", ""), rng))
        if mode == "redirect-loop":
            self.request.sendall(("HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n"
                                  "Connection: close\r\n\r\n" % path).encode())
            return
        if mode not in ("plain", "changing", "wrong-range", "unnamed-range", "ignore-range", "ignore-range-cut", "multipart", "cut-once", "unknown-total", "busy-once", "silent-once"):
            self.request.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        if mode == "busy-once" and first_time(mode):
            self.request.sendall(b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 5\r\nConnection: close\r\n\r\nbusy\n")
            return
        if mode == "silent-once" and first_time(mode):
            # Holds the connection open without a word until the client gives up.
            self.request.settimeout(120)
            try:
                while self.request.recv(4096):
                    pass
            except OSError:
                pass
            return
        data = content()
        common_extra = "ETag: \"fixed-%d\"\r\n" % len(data)
        if mode == "changing":
            v = version(int(params.get("after", "0")))
            if v == 2:
                with open("content2.bin", "rb") as f:
                    data = f.read()
            common_extra = "" if params.get("novalidator") == "1" else "Last-Modified: %s\r\n" % LAST_MODIFIED[v]
            if_range = headers.get("if-range")
            if params.get("ifrange") == "1" and if_range is not None and if_range != LAST_MODIFIED[v]:
                rng = ""
        size = len(data)
        start, end = 0, size - 1
        ignores = mode in ("ignore-range", "ignore-range-cut") or params.get("ignorerange") == "1"
        ranged = rng.startswith("bytes=") and not ignores
        if ranged:
            a, _, b = rng[6:].partition("-")
            start = int(a)
            end = min(int(b), size - 1) if b else size - 1
        common = "Accept-Ranges: bytes\r\n%sConnection: close\r\n" % common_extra
        if not ranged:
            cut = int(size * 0.4) if mode == "cut-once" and first_time(mode) else None
            if mode == "ignore-range-cut":
                cut = int(size * 0.4)
            if mode == "unknown-total":
                return self.send_chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n%s\r\n" % common,
                                         data, rate, int(size * 0.4) if first_time(mode) else None)
            if params.get("chunked") == "1":
                return self.send_chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n%s\r\n" % common,
                                         data, rate)
            head = "HTTP/1.1 200 OK\r\nContent-Length: %d\r\n%s\r\n" % (size, common)
            return self.send_all(head, data, rate, cut)
        if start > 0 and mode == "wrong-range":
            n = end - start + 1
            head = ("HTTP/1.1 206 Partial Content\r\nContent-Length: %d\r\nContent-Range: bytes 0-%d/%d\r\n%s\r\n"
                    % (n, n - 1, size, common))
            return self.send_all(head, data[:n], rate)
        if start > 0 and mode == "unnamed-range":
            n = end - start + 1
            head = "HTTP/1.1 206 Partial Content\r\nContent-Length: %d\r\n%s\r\n" % (n, common)
            return self.send_all(head, data[:n], rate)
        if start > 0 and mode == "multipart":
            piece = data[start:end + 1]
            part = (b"--SEP\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes %d-%d/%d\r\n\r\n"
                    % (start, end, size)) + piece + b"\r\n--SEP--\r\n"
            head = ("HTTP/1.1 206 Partial Content\r\nContent-Length: %d\r\n"
                    "Content-Type: multipart/byteranges; boundary=SEP\r\n%s\r\n" % (len(part), common))
            return self.send_all(head, part, rate)
        if mode == "unknown-total":
            head = ("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes %d-%d/*\r\n%s\r\n"
                    % (start, end, common))
            return self.send_all(head, data[start:end + 1], rate)
        piece = data[start:end + 1]
        cut = int(len(piece) * 0.4) if mode == "cut-once" and first_time(mode) else None
        head = ("HTTP/1.1 206 Partial Content\r\nContent-Length: %d\r\nContent-Range: bytes %d-%d/%d\r\n%s\r\n"
                % (len(piece), start, end, size, common))
        self.send_all(head, piece, rate, cut)


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


if __name__ == "__main__":
    with Server(("127.0.0.1", int(sys.argv[1])), Handler) as server:
        # Port 0: the system picks a free one, written to "port" once listening, so that no
        # server of a test running beside this one can be mistaken for this one.
        with open("port.tmp", "w") as f:
            f.write(str(server.server_address[1]))
        os.rename("port.tmp", "port")
        server.serve_forever()
