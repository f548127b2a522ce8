#!/usr/bin/env python3
"""An HTTP/1.1 server that plays web sites setting cookies, to read which cookies each
site is sent.

Usage: cookie_site_server.py ADDRESS
Listens on ADDRESS and a port the system picks (written to "port" in the working folder
once listening). A request in absolute form ("GET http://name:port/path", as sent to a
proxy) is answered as the site it names, so that one server plays sites by name as well
as by address. Every request adds a line "HOST METHOD PATH cookie=VALUE" to requests.log
in the working folder (VALUE empty when the request carried no Cookie header).

Paths:
  /set?to=URL   302 to URL, setting four cookies named after the site (its host with "."
                and ":" as "_"): host_SITE (host-only, Path=/), dom_SITE (Domain= the
                site's parent domain, its address for an address; Path=/), sec_SITE
                (Secure, Path=/) and deep_SITE (Path=/private)
  /file.bin     the working folder's content.bin, with single ranges ("bytes=a-"), at
                `rate` bytes a second when the query names one
  /page.html    a page that links to file.bin
"""
import os
import socketserver
import sys
import threading
import time
from urllib.parse import parse_qs, urlsplit

_lock = threading.Lock()


def site_of(host):
    return host.replace(".", "_").replace(":", "_")


def parent_domain(host):
    labels = host.split(".")
    if all(label.isdigit() for label in labels) or len(labels) < 3:
        return host
    return ".".join(labels[1:])


class Handler(socketserver.BaseRequestHandler):
    def read_head(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return None, None
            data += chunk
            if len(data) > 65536:
                return None, None
        head = data.partition(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
        headers = {}
        for line in head[1:]:
            k, _, v = line.partition(":")
            headers[k.strip().lower()] = v.strip()
        return head[0], headers

    def send(self, status, headers, body=b"", length=None):
        out = "HTTP/1.1 %s\r\nContent-Length: %d\r\n" % (status, len(body) if length is None else length)
        for k, v in headers:
            out += "%s: %s\r\n" % (k, v)
        out += "Connection: close\r\n\r\n"
        self.request.sendall(out.encode("latin-1") + body)

    def send_paced(self, status, headers, body, rate):
        self.send(status, headers, length=len(body))
        step = 16384
        started = time.monotonic()
        for i in range(0, len(body), step):
            self.request.sendall(body[i:i + step])
            if rate:
                ahead = (i + step) / rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)

    def handle(self):
        line, headers = self.read_head()
        if line is None:
            return
        method, target = line.split(" ")[:2]
        parts = urlsplit(target)
        host = parts.hostname if parts.scheme else urlsplit("//" + headers.get("host", "")).hostname
        host = host or ""
        path = parts.path or "/"
        with _lock:
            with open("requests.log", "a") as log:
                log.write("%s %s %s cookie=%s\n" % (host, method, path, headers.get("cookie", "")))
        if path == "/set":
            to = parse_qs(parts.query).get("to", [""])[0]
            site = site_of(host)
            self.send("302 Found", [("Location", to),
                                    ("Set-Cookie", "host_%s=1; Path=/" % site),
                                    ("Set-Cookie", "dom_%s=1; Domain=%s; Path=/" % (site, parent_domain(host))),
                                    ("Set-Cookie", "sec_%s=1; Secure; Path=/" % site),
                                    ("Set-Cookie", "deep_%s=1; Path=/private" % site)])
            return
        if path == "/page.html":
            self.send("200 OK", [("Content-Type", "text/html")],
                      b"<html><body><a href='file.bin'>file</a></body></html>")
            return
        if path != "/file.bin":
            self.send("404 Not Found", [])
            return
        with open("content.bin", "rb") as f:
            data = f.read()
        rate = int(parse_qs(parts.query).get("rate", ["0"])[0])
        rng = headers.get("range", "")
        if rng.startswith("bytes=") and rng[6:].partition("-")[0].isdigit():
            start = int(rng[6:].partition("-")[0])
            if start < len(data):
                self.send_paced("206 Partial Content",
                                [("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data))),
                                 ("Accept-Ranges", "bytes")], data[start:], rate)
                return
        self.send_paced("200 OK", [("Accept-Ranges", "bytes"), ("Content-Type", "application/octet-stream")], data,
                        rate)


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


if __name__ == "__main__":
    with Server((sys.argv[1], 0), Handler) as server:
        with open("port.tmp", "w") as f:
            f.write(str(server.server_address[1]))
        os.rename("port.tmp", "port")
        server.serve_forever()
