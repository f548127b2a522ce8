#!/usr/bin/env python3
"""A WebDAV-shaped HTTP/1.1 server on 127.0.0.1 for the replies real servers do not give.

Usage: scripted_dav_server.py PORT REQUEST_LOG [DATA_FOLDER]
The first path segment picks the behaviour (see BEHAVIOURS); every request read is
appended to REQUEST_LOG as one tab-separated line: method, path, Authorization,
Overwrite, Destination, Depth, Content-Range. The user is "user" with the password
"secret". Each connection serves one request and closes.

The behaviours that keep files ("files", "refuserange") keep them under DATA_FOLDER
(beside REQUEST_LOG when not given), at the request's path.
"""
import base64
import email.utils
import hashlib
import os
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse

USER, PASSWORD, REALM = "user", "secret", "scripted dav"
LOG = None
DATA = None
_lock = threading.Lock()
_serial = [0]


def nonce():
    with _lock:
        _serial[0] += 1
        return "n%d" % _serial[0]


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def auth_params(value):
    out, cur, quoted = {}, "", False
    rest = value.split(" ", 1)[1] if " " in value else ""
    parts = []
    for ch in rest:
        if ch == '"':
            quoted = not quoted
        if ch == "," and not quoted:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    for part in parts:
        if "=" in part:
            k, v = part.split("=", 1)
            out[k.strip().lower()] = v.strip().strip('"')
    return out


def listing(base):
    """A multistatus answer for the folder `base` (ending in "/")."""
    def response(href, collection, length=None):
        props = "<D:resourcetype>%s</D:resourcetype>" % ("<D:collection/>" if collection else "")
        if length is not None:
            props += "<D:getcontentlength>%d</D:getcontentlength>" % length
        props += "<D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified>"
        return ("<D:response><D:href>%s</D:href><D:propstat><D:prop>%s</D:prop>"
                "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>" % (href, props))
    body = '<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">'
    body += response(base, True)
    body += response(base + "file%20one.txt", False, 1234)
    body += response(base + "sub/", True)
    body += "</D:multistatus>"
    return body.encode()


class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return None
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, target, _ = lines[0].split(" ", 2)
        headers = {}
        for line in lines[1:]:
            k, _, v = line.partition(":")
            headers[k.strip().lower()] = v.strip()
        length = int(headers.get("content-length", "0"))
        if method == "PUT" and target.strip("/").split("/", 1)[0] in STALLS:
            # The stalling behaviours read the body themselves, as far as they mean to.
            self.body = rest
            return method, target, headers
        while len(rest) < length:
            chunk = self.request.recv(65536)
            if not chunk:
                break
            rest += chunk
        self.body = rest
        return method, target, headers

    def send(self, status, headers=(), body=b"", reset=False, cut=None):
        out = "HTTP/1.1 %s\r\nContent-Length: %d\r\n" % (status, len(body))
        for k, v in headers:
            out += "%s: %s\r\n" % (k, v)
        out += "Connection: close\r\n\r\n"
        data = out.encode("latin-1") + (body if cut is None else body[:cut])
        self.request.sendall(data)
        if reset:
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

    def authorised(self, method, headers, basic_ok=True):
        auth = headers.get("authorization", "")
        if auth.startswith("Basic ") and basic_ok:
            return auth == "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
        if auth.startswith("Digest "):
            p = auth_params(auth)
            ha1 = md5("%s:%s:%s" % (p.get("username"), REALM, PASSWORD))
            ha2 = md5("%s:%s" % (method, p.get("uri")))
            want = md5(":".join([ha1, p.get("nonce", ""), p.get("nc", ""), p.get("cnonce", ""), "auth", ha2]))
            return p.get("username") == USER and p.get("response") == want
        return False

    def challenge(self, digest=True, basic=True, stale=False):
        h = []
        if basic:
            h.append(("WWW-Authenticate", 'Basic realm="%s"' % REALM))
        if digest:
            h.append(("WWW-Authenticate", 'Digest realm="%s", qop="auth", nonce="%s"%s' %
                      (REALM, nonce(), ", stale=true" if stale else "")))
        self.send("401 Unauthorized", h, b"who?\n")

    def handle(self):
        req = self.read_request()
        if req is None:
            return
        method, target, headers = req
        with _lock:
            with open(LOG, "a") as log:
                log.write("\t".join([method, target, headers.get("authorization", ""), headers.get("overwrite", ""),
                                     headers.get("destination", ""), headers.get("depth", ""),
                                     headers.get("content-range", "")]) + "\n")
        kind = target.strip("/").split("/", 1)[0]
        BEHAVIOURS.get(kind, Handler.b_plain)(self, method, target, headers)

    def b_plain(self, method, target, headers):
        if method == "OPTIONS":
            return self.send("200 OK", [("DAV", "1,2"), ("Allow", "OPTIONS, PROPFIND, MKCOL, DELETE, MOVE, COPY")])
        if method == "PROPFIND":
            base = target if target.endswith("/") else target + "/"
            return self.send("207 Multi-Status", [("Content-Type", "text/xml")], listing(base))
        if method == "MKCOL":
            return self.send("201 Created")
        if method == "DELETE":
            return self.send("204 No Content")
        if method in ("MOVE", "COPY"):
            if "exists" in headers.get("destination", "") and headers.get("overwrite") == "F":
                return self.send("412 Precondition Failed")
            return self.send("201 Created")
        self.send("405 Method Not Allowed")

    def b_auth(self, method, target, headers):
        if not self.authorised(method, headers):
            return self.challenge()
        self.b_plain(method, target, headers)

    def b_basic(self, method, target, headers):
        if not self.authorised(method, headers):
            return self.challenge(digest=False)
        self.b_plain(method, target, headers)

    def b_noopts(self, method, target, headers):
        if method == "OPTIONS":
            return self.send("405 Method Not Allowed")
        self.b_plain(method, target, headers)

    def b_reset(self, method, target, headers):
        if method == "PROPFIND":
            return self.send("207 Multi-Status", [("Content-Type", "text/xml")], listing(target), reset=True)
        self.b_plain(method, target, headers)

    def b_resetcut(self, method, target, headers):
        if method == "PROPFIND":
            body = listing(target)
            return self.send("207 Multi-Status", [("Content-Type", "text/xml")], body, reset=True,
                             cut=len(body) // 2)
        self.b_plain(method, target, headers)

    def b_stale(self, method, target, headers):
        # Credentials right or wrong, the nonce is always "stale": a client that trusts the
        # word would ask for ever.
        self.challenge(basic=False, stale=True)

    def b_notxml(self, method, target, headers):
        if method == "PROPFIND":
            return self.send("207 Multi-Status", [("Content-Type", "text/xml")], b"this is no listing")
        self.b_plain(method, target, headers)

    def kept_path(self, target):
        path = os.path.normpath(os.path.join(DATA, urllib.parse.unquote(target.split("?", 1)[0]).lstrip("/")))
        return path if path.startswith(os.path.normpath(DATA) + os.sep) else None

    def b_files(self, method, target, headers):
        # A server that ignores Content-Range, as many do: a PUT keeps its body as the whole
        # file. PROPFIND (Depth 0) tells a kept file's size.
        path = self.kept_path(target)
        if path is None:
            return self.send("403 Forbidden")
        if method == "OPTIONS":
            return self.send("200 OK", [("DAV", "1")])
        if method == "PUT":
            os.makedirs(os.path.dirname(path), exist_ok=True)
            existed = os.path.exists(path)
            with open(path, "wb") as f:
                f.write(self.body)
            return self.send("204 No Content" if existed else "201 Created")
        if method == "MKCOL":
            if os.path.exists(path):
                return self.send("405 Method Not Allowed")
            os.makedirs(path)
            return self.send("201 Created")
        if method == "PROPFIND":
            if not os.path.exists(path):
                return self.send("404 Not Found")
            # Depth 1 on a folder lists its children too, each with its size and date, as
            # nginx's dav-ext module answers.
            hrefs = [(target, path)]
            if os.path.isdir(path) and headers.get("depth", "1") == "1":
                base = target if target.endswith("/") else target + "/"
                for name in sorted(os.listdir(path)):
                    child = os.path.join(path, name)
                    hrefs.append((base + urllib.parse.quote(name) + ("/" if os.path.isdir(child) else ""), child))
            body = '<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">'
            for href, item in hrefs:
                props = "<D:resourcetype/><D:getcontentlength>%d</D:getcontentlength>" % os.path.getsize(item)
                if os.path.isdir(item):
                    props = "<D:resourcetype><D:collection/></D:resourcetype>"
                if item != path:
                    props += "<D:getlastmodified>%s</D:getlastmodified>" % email.utils.formatdate(
                        os.path.getmtime(item), usegmt=True)
                body += ("<D:response><D:href>%s</D:href><D:propstat><D:prop>%s</D:prop>"
                         "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>" % (href, props))
            body += "</D:multistatus>"
            return self.send("207 Multi-Status", [("Content-Type", "text/xml")], body.encode())
        self.send("405 Method Not Allowed")

    def b_refuserange(self, method, target, headers):
        # A server that refuses a PUT of part of a file, as nginx does.
        if method == "PUT" and "content-range" in headers:
            return self.send("501 Not Implemented")
        self.b_files(method, target, headers)

    def b_trickle(self, method, target, headers):
        # The reply's head at once, then its body one byte every half second (the body's
        # length announced, or chunked under /trickle/chunked/), for as long as the client
        # stays.
        if method == "OPTIONS":
            return self.send("200 OK")
        status, body = "201 Created", b"created, at last\n"
        if method == "PROPFIND":
            status, body = "207 Multi-Status", listing(target if target.endswith("/") else target + "/")
        chunked = target.strip("/").split("/")[1:2] == ["chunked"]
        framing = "Transfer-Encoding: chunked" if chunked else "Content-Length: %d" % len(body)
        head = "HTTP/1.1 %s\r\nContent-Type: text/xml\r\n%s\r\nConnection: close\r\n\r\n" % (status, framing)
        try:
            self.request.sendall(head.encode("latin-1"))
            for i in range(len(body)):
                piece = body[i:i + 1]
                self.request.sendall(b"1\r\n" + piece + b"\r\n" if chunked else piece)
                time.sleep(0.5)
            if chunked:
                self.request.sendall(b"0\r\n\r\n")
        except OSError:
            pass

    def b_liar(self, method, target, headers):
        # A 207 whose head announces a gigabyte, then one byte every half second for as
        # long as the client stays: a reply no client may wait for.
        if method == "OPTIONS":
            return self.send("200 OK")
        head = ("HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\nContent-Length: 1000000000\r\n"
                "Connection: close\r\n\r\n")
        try:
            self.request.sendall(head.encode("latin-1"))
            for _ in range(600):
                self.request.sendall(b"<")
                time.sleep(0.5)
        except OSError:
            pass

    def b_stall(self, method, target, headers):
        # /stallhead/..., /stallhalf/..., /stallreply/...: no file is there (PROPFIND 404), and
        # a PUT is read up to its head, half its body or all of it; then the server goes silent,
        # reading nothing more and answering nothing, for as long as the client stays.
        if method == "OPTIONS":
            return self.send("200 OK")
        if method == "PROPFIND":
            return self.send("404 Not Found")
        if method != "PUT":
            return self.send("201 Created")
        kind = target.strip("/").split("/", 1)[0]
        length = int(headers.get("content-length", "0"))
        wanted = {"stallhead": 0, "stallhalf": length // 2, "stallreply": length}[kind]
        received = len(self.body)
        try:
            while received < wanted:
                chunk = self.request.recv(min(65536, wanted - received))
                if not chunk:
                    return
                received += len(chunk)
        except OSError:
            return
        # Silent from here on: the connection stays open until the client leaves it, which
        # only a read would notice - and this server reads nothing more.
        threading.Event().wait()

    def b_status(self, method, target, headers):
        # /status/NNN/...: NNN to everything but OPTIONS.
        if method == "OPTIONS":
            return self.send("200 OK")
        code = target.strip("/").split("/")[1]
        self.send("%s Scripted" % code)


BEHAVIOURS = {
    "auth": Handler.b_auth,
    "basic": Handler.b_basic,
    "noopts": Handler.b_noopts,
    "reset": Handler.b_reset,
    "resetcut": Handler.b_resetcut,
    "stale": Handler.b_stale,
    "notxml": Handler.b_notxml,
    "status": Handler.b_status,
    "files": Handler.b_files,
    "trickle": Handler.b_trickle,
    "liar": Handler.b_liar,
    "refuserange": Handler.b_refuserange,
    "stallhead": Handler.b_stall,
    "stallhalf": Handler.b_stall,
    "stallreply": Handler.b_stall,
}
STALLS = ("stallhead", "stallhalf", "stallreply")


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


if __name__ == "__main__":
    LOG = sys.argv[2]
    DATA = sys.argv[3] if len(sys.argv) > 3 else os.path.join(os.path.dirname(LOG), "data")
    os.makedirs(DATA, exist_ok=True)
    open(LOG, "w").close()
    with Server(("127.0.0.1", int(sys.argv[1])), Handler) as server:
        server.serve_forever()
