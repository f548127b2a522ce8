#!/usr/bin/env python3
"""An HTTP proxy on 127.0.0.1 that asks for Digest proxy authentication, as proxies such as
Squid can be set up to do (tinyproxy speaks only Basic).

Usage: scripted_proxy.py PORT USER PASSWORD LOG
Every request must carry a Proxy-Authorization Digest answer computed over the request
line the proxy reads: "CONNECT host:port" for a tunnel, the method and the target for a
plain request (the target's path is accepted too, as Squid does). Without one, or with a
wrong one, the answer is 407 with a fresh challenge. A tunnel or request to any host goes
to 127.0.0.1 on the port it names, so a test may use a host name its certificate holds.
One line per request goes to LOG: "METHOD TARGET ok|refused|none".
"""
import hashlib
import select
import socket
import socketserver
import sys
import threading

REALM = "scripted proxy"
_lock = threading.Lock()
_nonces = set()
_serial = [0]


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def new_nonce():
    with _lock:
        _serial[0] += 1
        nonce = "pnonce%d" % _serial[0]
        _nonces.add(nonce)
        return nonce


def parse_params(value):
    out, cur, quoted, escaped = {}, "", False, False
    parts = []
    for ch in value:
        if escaped:
            cur += ch
            escaped = False
            continue
        if ch == "\\" and quoted:
            escaped = True
            continue
        if ch == '"':
            quoted = not quoted
            continue
        if ch == "," and not quoted:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    for part in parts:
        if "=" in part:
            k, v = part.split("=", 1)
            out[k.strip().lower()] = v.strip()
    return out


def answer_is_right(method, target, auth, user, password):
    if not auth or not auth.startswith("Digest "):
        return False
    p = parse_params(auth[len("Digest "):])
    uri = p.get("uri", "")
    path = target
    if target.startswith("http://"):
        rest = target[len("http://"):]
        path = "/" + rest.split("/", 1)[1] if "/" in rest else "/"
    if uri != target and not (method != "CONNECT" and uri == path):
        return False
    with _lock:
        if p.get("nonce") not in _nonces:
            return False
    if p.get("username") != user:
        return False
    ha1 = md5("%s:%s:%s" % (user, REALM, password))
    ha2 = md5("%s:%s" % (method, uri))
    if p.get("qop"):
        expected = md5(":".join([ha1, p.get("nonce", ""), p.get("nc", ""), p.get("cnonce", ""), p["qop"], ha2]))
    else:
        expected = md5(":".join([ha1, p.get("nonce", ""), ha2]))
    return p.get("response") == expected


def relay(a, b):
    sockets = [a, b]
    while True:
        readable, _, _ = select.select(sockets, [], [], 60)
        if not readable:
            return
        for s in readable:
            try:
                data = s.recv(65536)
            except OSError:
                return
            if not data:
                return
            (b if s is a else a).sendall(data)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, target, _ = lines[0].split(" ", 2)
        headers = {}
        for line in lines[1:]:
            k, _, v = line.partition(":")
            headers[k.strip().lower()] = v.strip()
        auth = headers.get("proxy-authorization")
        ok = answer_is_right(method, target, auth, self.server.user, self.server.password)
        with _lock:
            with open(self.server.log, "a") as log:
                log.write("%s %s %s\n" % (method, target, "ok" if ok else ("refused" if auth else "none")))
        if not ok:
            body = b"proxy authentication required\n"
            self.request.sendall((
                "HTTP/1.1 407 Proxy Authentication Required\r\n"
                "Proxy-Authenticate: Digest realm=\"%s\", qop=\"auth\", nonce=\"%s\"\r\n"
                "Content-Length: %d\r\nConnection: close\r\n\r\n" % (REALM, new_nonce(), len(body))
            ).encode("latin-1") + body)
            return
        if method == "CONNECT":
            port = int(target.rsplit(":", 1)[1])
            upstream = socket.create_connection(("127.0.0.1", port))
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if rest:
                upstream.sendall(rest)
            relay(self.request, upstream)
            upstream.close()
            return
        rest_of_url = target[len("http://"):]
        authority, _, path = rest_of_url.partition("/")
        port = int(authority.rsplit(":", 1)[1]) if ":" in authority else 80
        upstream = socket.create_connection(("127.0.0.1", port))
        forwarded = ["%s /%s HTTP/1.1" % (method, path)]
        forwarded += [line for line in lines[1:] if not line.lower().startswith("proxy-authorization:")]
        upstream.sendall("\r\n".join(forwarded).encode("latin-1") + b"\r\n\r\n" + rest)
        relay(self.request, upstream)
        upstream.close()


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


if __name__ == "__main__":
    with Server(("127.0.0.1", int(sys.argv[1])), Handler) as server:
        server.user, server.password, server.log = sys.argv[2], sys.argv[3], sys.argv[4]
        server.serve_forever()
