#!/usr/bin/env python3
"""An HTTP/1.1 server on 127.0.0.1 that makes the faults real servers do not.

Usage: scripted_http_server.py PORT [REQUESTS_LOG] [--ipv6]
With --ipv6 it listens on [::1] instead of 127.0.0.1.
Every path names a behaviour (see ROUTES); the user for authentication is "user" with
the password "secret". With REQUESTS_LOG, each request adds a line
"METHOD TARGET authorization=yes|no" to that file. Each connection serves one request and then closes, unless the
path says otherwise, so a test always knows where a response ends.
"""
import gzip
import hashlib
import os
import socket
import socketserver
import sys
import threading
import time
import zlib

USER, PASSWORD, REALM = "user", "secret", "scripted"
BODY = bytes(range(256)) * 40  # 10240 bytes with a known pattern
_nonce_lock = threading.Lock()
_nonce_serial = [0]


def new_nonce():
    with _nonce_lock:
        _nonce_serial[0] += 1
        return "nonce%d" % _nonce_serial[0]


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def parse_auth_params(value):
    out = {}
    rest = value.split(" ", 1)[1] if " " in value else ""
    for part in _split_params(rest):
        if "=" in part:
            k, v = part.split("=", 1)
            out[k.strip().lower()] = v.strip().strip('"')
    return out


def _split_params(text):
    parts, cur, quoted = [], "", False
    for ch in text:
        if ch == '"':
            quoted = not quoted
        if ch == "," and not quoted:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    if cur:
        parts.append(cur)
    return parts


class Request:
    def __init__(self, method, target, headers, head, body=b""):
        self.method, self.target, self.headers, self.head = method, target, headers, head
        self.body = body

    def header(self, name):
        return self.headers.get(name.lower())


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
        while len(rest) < length:
            chunk = self.request.recv(4096)
            if not chunk:
                break
            rest += chunk
        return Request(method, target, headers, head.decode("latin-1"), rest[:length])

    def send(self, status, headers=(), body=b"", length=None):
        out = "HTTP/1.1 %s\r\n" % status
        if length is None:
            length = len(body)
        if length >= 0:
            out += "Content-Length: %d\r\n" % length
        for k, v in headers:
            out += "%s: %s\r\n" % (k, v)
        out += "Connection: close\r\n\r\n"
        self.request.sendall(out.encode("latin-1") + body)

    def send_slowly(self, status, headers, body):
        # A download still under way when a browser's extension looks at it: the body comes
        # in ten pieces over about three seconds.
        out = "HTTP/1.1 %s\r\nContent-Length: %d\r\n" % (status, len(body))
        for k, v in headers:
            out += "%s: %s\r\n" % (k, v)
        out += "Connection: close\r\n\r\n"
        self.request.sendall(out.encode("latin-1"))
        step = (len(body) + 9) // 10
        for at in range(0, len(body), step):
            if at:
                time.sleep(0.3)
            self.request.sendall(body[at:at + step])

    def handle(self):
        req = self.read_request()
        if req is None:
            return
        path = req.target
        if path.startswith("http://"):  # absolute form through a proxy
            path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
        if REQUESTS_LOG:
            with _nonce_lock:
                with open(REQUESTS_LOG, "a") as log:
                    log.write("%s %s authorization=%s\n" % (
                        req.method, req.target, "yes" if req.header("authorization") else "no"))
                # The headers a test reads of who asked, beside: "METHOD TARGET" and
                # referer=, user-agent= on one line.
                with open(REQUESTS_LOG + ".headers", "a") as log:
                    log.write("%s %s referer=%s user-agent=%s\n" % (
                        req.method, req.target, req.header("referer") or "",
                        req.header("user-agent") or ""))
        name = path.split("?", 1)[0].strip("/")
        route = r_held if name.startswith("held/") else ROUTES.get(name)
        if route is None:
            self.send("404 Not Found", body=b"no such route\n")
        else:
            route(self, req)


# The Host header as apache checks it (HttpProtocolOptions Strict): a name or an IPv4
# address, or an IPv6 address in one pair of brackets, then an optional port.
def host_is_valid(value):
    if value is None:
        return False
    host, port = value, ""
    if value.startswith("["):
        close = value.find("]")
        if close < 0:
            return False
        host, rest = value[1:close], value[close + 1:]
        if rest and not rest.startswith(":"):
            return False
        port = rest[1:]
        try:
            socket.inet_pton(socket.AF_INET6, host)
        except OSError:
            return False
    else:
        if ":" in value:
            host, port = value.rsplit(":", 1)
        if not host or any(not (c.isalnum() or c in "-._") for c in host):
            return False
    return port == "" or port.isdigit()


def r_host_checked(h, req):
    """The body, whole or the one range asked for, once the Host header passes."""
    if not host_is_valid(req.header("host")):
        h.send("400 Bad Request", [("Content-Type", "text/plain")], b"bad host\n")
        return
    wanted = req.header("range")
    if wanted and wanted.startswith("bytes="):
        first, _, last = wanted[6:].partition("-")
        start = int(first)
        end = min(int(last), len(BODY) - 1) if last else len(BODY) - 1
        h.send("206 Partial Content", [("Content-Type", "application/octet-stream"),
                                       ("Content-Range", "bytes %d-%d/%d" % (start, end, len(BODY)))],
               BODY[start:end + 1])
        return
    h.send("200 OK", [("Content-Type", "application/octet-stream"), ("Accept-Ranges", "bytes")], BODY)


def r_ok(h, req):
    h.send("200 OK", [("Content-Type", "application/octet-stream")], BODY)


def r_echo(h, req):
    h.send("200 OK", [("Content-Type", "text/plain")], req.head.encode("latin-1"))


def r_chunked(h, req):
    out = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
    for i in range(0, len(BODY), 1000):
        piece = BODY[i:i + 1000]
        out += b"%x\r\n" % len(piece) + piece + b"\r\n"
    out += b"0\r\n\r\n"
    h.request.sendall(out)


def r_cut(h, req):
    h.send("200 OK", [], BODY[:5000], length=len(BODY))


def r_cut_chunked(h, req):
    h.request.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + BODY[:1024] + b"\r\n")


def r_until_close(h, req):
    h.request.sendall(b"HTTP/1.0 200 OK\r\n\r\n" + BODY)


def r_wrong_range(h, req):
    h.send("206 Partial Content", [("Content-Range", "bytes 0-%d/%d" % (len(BODY) - 1, len(BODY)))], BODY)


def r_multipart(h, req):
    parts = b""
    for a, b in ((0, 9), (100, 109)):
        parts += b"--SEP\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes %d-%d/%d\r\n\r\n" % (
            a, b, len(BODY)) + BODY[a:b + 1] + b"\r\n"
    parts += b"--SEP--\r\n"
    h.send("206 Partial Content", [("Content-Type", "multipart/byteranges; boundary=SEP")], parts)


def r_503(h, req):
    h.send("503 Service Unavailable", [("Retry-After", "25")], b"busy\n")


def r_503_dns(h, req):
    h.send("503 Service Unavailable", [("X-Squid-Error", "ERR_DNS_FAIL 0")], b"dns\n")


def r_basic(h, req):
    import base64
    want = "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
    if req.header("authorization") == want:
        r_ok(h, req)
    else:
        h.send("401 Unauthorized", [("WWW-Authenticate", 'Basic realm="%s"' % REALM)], b"who?\n")


_issued = {}


def r_digest(h, req, stale_first=False):
    auth = req.header("authorization")
    if auth and auth.startswith("Digest "):
        p = parse_auth_params(auth)
        ha1 = md5("%s:%s:%s" % (p.get("username"), REALM, PASSWORD))
        ha2 = md5("%s:%s" % (req.method, p.get("uri")))
        expected = md5(":".join([ha1, p.get("nonce", ""), p.get("nc", ""), p.get("cnonce", ""), "auth", ha2]))
        if p.get("response") == expected and p.get("username") == USER:
            with _nonce_lock:
                fresh = _issued.get(p.get("nonce")) == "fresh"
            if fresh:
                return r_ok(h, req)
            # Right credentials, old nonce.
            nonce = new_nonce()
            with _nonce_lock:
                _issued[nonce] = "fresh"
            return h.send("401 Unauthorized", [("WWW-Authenticate",
                          'Digest realm="%s", qop="auth", nonce="%s", stale=true' % (REALM, nonce))], b"stale\n")
    nonce = new_nonce()
    with _nonce_lock:
        _issued[nonce] = "stale" if stale_first else "fresh"
    h.send("401 Unauthorized", [("WWW-Authenticate", 'Digest realm="%s", qop="auth", nonce="%s"' % (REALM, nonce))],
           b"who?\n")


def r_redirect_relative(h, req):
    h.send("302 Found", [("Location", "../ok?from=redirect"), ("Set-Cookie", "seen=1; Path=/")], b"")


def r_gzip(h, req):
    h.send("200 OK", [("Content-Encoding", "gzip")], gzip.compress(BODY))


def r_silent(h, req):
    time.sleep(30)


# The first half of the body at once, the rest once the test releases it: a file named
# "release-NAME" beside the requests log for "/held/NAME" (or 120 s, the test's end at most).
def r_held(h, req):
    name = req.target.split("?", 1)[0].rsplit("/", 1)[-1]
    release = os.path.join(os.path.dirname(REQUESTS_LOG or "."), "release-" + name)
    half = len(BODY) // 2
    h.request.sendall(("HTTP/1.1 200 OK\r\nContent-Length: %d\r\nContent-Type: application/octet-stream\r\n"
                       "Connection: close\r\n\r\n" % len(BODY)).encode("latin-1") + BODY[:half])
    deadline = time.time() + 120
    while not os.path.exists(release) and time.time() < deadline:
        time.sleep(0.05)
    h.request.sendall(BODY[half:])


def r_set_cookies(h, req):
    h.send("200 OK", [("Set-Cookie", "a=1; Path=/"), ("Set-Cookie", "b=2, with comma; Max-Age=60")], b"ok\n")


def r_bad_length(h, req):
    # A length no reader can trust, and a body cut off before its end.
    h.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %dabc\r\nConnection: close\r\n\r\n" % len(BODY) +
                      BODY[:5000])


FORM_PAGE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>form</title></head>
<body><form id="f" method="post" action="/form-file">
<input name="name" value="a b&amp;c"><input name="x" value="\xc3\xa9">
</form>
<script>
// Time for the extension's worker to start; requestSubmit sends the submit event.
setTimeout(function () { document.getElementById("f").requestSubmit(); }, 3000);
</script></body></html>
"""


def r_form_page(h, req):
    h.send("200 OK", [("Content-Type", "text/html; charset=utf-8")], FORM_PAGE)


# The same form posted to the path given in the query ("to").
def r_form_page_to(h, req):
    action = query_value(req, "to").encode("ascii", "replace").replace(b'"', b"")
    h.send("200 OK", [("Content-Type", "text/html; charset=utf-8")],
           FORM_PAGE.replace(b'action="/form-file"', b'action="' + action + b'"'))


# The same form built by script for one submission: sent with form.submit(), which fires
# no submit event, and taken out of the page right after.
FORM_SCRIPT_PAGE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>form</title></head>
<body><script>
setTimeout(function () {
  var f = document.createElement("form");
  f.method = "post";
  f.action = "/form-file";
  [["name", "a b&c"], ["x", "\xc3\xa9"]].forEach(function (p) {
    var i = document.createElement("input");
    i.name = p[0];
    i.value = p[1];
    f.appendChild(i);
  });
  document.body.appendChild(f);
  f.submit();
  document.body.removeChild(f);
}, 3000);
</script></body></html>
"""


def r_form_script_page(h, req):
    h.send("200 OK", [("Content-Type", "text/html; charset=utf-8")], FORM_SCRIPT_PAGE)


# A download only a POST gets; the file starts with the body the server was sent, so
# whoever saves it shows what the server saw.
def r_form_file(h, req):
    if req.method != "POST":
        h.send("405 Method Not Allowed", [("Allow", "POST")], b"post the form\n")
        return
    h.send("200 OK", [("Content-Type", "application/x-handoff-test"),
                      ("Content-Disposition", 'attachment; filename="formpost.bin"')],
           b"form=" + req.body + b"\n" + BODY)


# A posted form's download answered as plain bytes, named after the path's last part:
# only the type says nothing of what it is.
def r_form_file_octets(h, req):
    if req.method != "POST":
        h.send("405 Method Not Allowed", [("Allow", "POST")], b"post the form\n")
        return
    name = req.target.split("?", 1)[0].rsplit("/", 1)[-1]
    h.send_slowly("200 OK", [("Content-Type", "application/octet-stream"),
                             ("Content-Disposition", 'attachment; filename="%s"' % name)],
                  b"form=" + req.body + b"\n" + BODY)


# A multipart form with a file field, posted to a download answered as plain bytes with an
# attachment name: a body no extension can read back.
FORM_MULTIPART_PAGE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>form</title></head>
<body><form id="f" method="post" action="/post/report.bin" enctype="multipart/form-data">
<input name="name" value="a b&amp;c"><input type="file" name="attachment">
</form>
<script>
setTimeout(function () { document.getElementById("f").requestSubmit(); }, 3000);
</script></body></html>
"""


def r_form_multipart_page(h, req):
    h.send("200 OK", [("Content-Type", "text/html; charset=utf-8")], FORM_MULTIPART_PAGE)


# The answer to the multipart form: the same bytes whatever the body's boundary was.
def r_report(h, req):
    if req.method != "POST":
        h.send("405 Method Not Allowed", [("Allow", "POST"), ("Content-Type", "text/html")],
               b"<html><body>post the form</body></html>\n")
        return
    h.send_slowly("200 OK", [("Content-Type", "application/octet-stream"),
                             ("Content-Disposition", "attachment; filename=report.bin")], BODY)


# A posted form's answer of a type nobody registered, as an attachment.
def r_form_file_csv(h, req):
    if req.method != "POST":
        h.send("405 Method Not Allowed", [("Allow", "POST")], b"post the form\n")
        return
    h.send_slowly("200 OK", [("Content-Type", "text/csv"),
                             ("Content-Disposition", 'attachment; filename="formpost.csv"')],
                  b"form=" + req.body + b"\n" + BODY)


# A form posted to /dual/file.bin, answered with a page that links to the same address,
# where a GET gets the file: the link's download is another request than the form's.
DUAL_FORM_PAGE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>dual</title></head>
<body><form id="f" method="post" action="/dual/file.bin"><input name="agree" value="yes"></form>
<script>
setTimeout(function () { document.getElementById("f").requestSubmit(); }, 3000);
</script></body></html>
"""
DUAL_ANSWER_PAGE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>agreed</title></head>
<body><a id="file" href="/dual/file.bin">the file</a>
<script>
setTimeout(function () { document.getElementById("file").click(); }, 3000);
</script></body></html>
"""


def r_dual_form_page(h, req):
    h.send("200 OK", [("Content-Type", "text/html; charset=utf-8")], DUAL_FORM_PAGE)


def r_dual_file(h, req):
    if req.method == "POST":
        h.send("200 OK", [("Content-Type", "text/html; charset=utf-8")], DUAL_ANSWER_PAGE)
    else:
        h.send("200 OK", [("Content-Type", "application/octet-stream")], BODY)


# A page that clicks its one link, to the address given in the query ("href").
def r_link_page(h, req):
    import html
    href = html.escape(query_value(req, "href"), quote=True).encode("utf-8")
    h.send("200 OK", [("Content-Type", "text/html; charset=utf-8")],
           b'<!DOCTYPE html><html><head><meta charset="utf-8"><title>link</title></head><body>'
           b'<a id="l" href="' + href + b'">the file</a><script>setTimeout(function () '
           b'{ document.getElementById("l").click(); }, 3000);</script></body></html>')


def r_plain_file(h, req):
    h.send("200 OK", [("Content-Type", "application/octet-stream")], BODY)


def query_value(req, key):
    from urllib.parse import parse_qs, urlsplit
    values = parse_qs(urlsplit(req.target).query).get(key)
    return values[0] if values else ""


GZIP_BODY = gzip.compress(BODY, mtime=0)


# Gzip files as common servers send them: announced with Content-Encoding whatever the
# request accepts, typed as gzip or as what the archive holds.
def r_gzip_file(content_type, disposition=None):
    def route(h, req):
        headers = [("Content-Type", content_type), ("Content-Encoding", "gzip")]
        if disposition:
            headers.append(("Content-Disposition", disposition))
        h.send("200 OK", headers, GZIP_BODY)
    return route


# A page with links, sent compressed whether asked or not: "deflate" as zlib's stream and
# as bare deflate data (both are met), and gzip that unpacks to far more than any page.
LINKS_PAGE = b"<html><body><a href='one.zip'>one</a> <a href='two.zip'>two</a></body></html>"


def r_deflate_page(raw):
    def route(h, req):
        packer = zlib.compressobj(9, zlib.DEFLATED, -15 if raw else 15)
        body = packer.compress(LINKS_PAGE) + packer.flush()
        h.send("200 OK", [("Content-Type", "text/html"), ("Content-Encoding", "deflate")], body)
    return route


def r_gzip_bomb(h, req):
    # 64 MiB of spaces after the links: about 64 KB on the wire.
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    body = packer.compress(LINKS_PAGE)
    block = b" " * (1 << 20)
    for _ in range(64):
        body += packer.compress(block)
    body += packer.flush()
    h.send("200 OK", [("Content-Type", "text/html"), ("Content-Encoding", "gzip")], body)


# The Content-Disposition value given in the query ("cd").
def r_disposition(h, req):
    h.send("200 OK", [("Content-Type", "application/octet-stream"),
                      ("Content-Disposition", query_value(req, "cd"))], BODY)


# A redirect to the absolute URL given in the query ("to").
def r_redirect_to(h, req):
    h.send("302 Found", [("Location", query_value(req, "to"))], b"")


# The same once the client answered the Basic challenge.
def r_basic_redirect_to(h, req):
    import base64
    want = "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
    if req.header("authorization") == want:
        r_redirect_to(h, req)
    else:
        h.send("401 Unauthorized", [("WWW-Authenticate", 'Basic realm="%s"' % REALM)], b"who?\n")


ROUTES = {
    "gzip-typed": r_gzip_file("application/x-gzip"),
    "gzip-typed-new": r_gzip_file("application/gzip; charset=binary"),
    "archive.tar.gz": r_gzip_file("application/x-tar"),
    "gzip-named": r_gzip_file("application/octet-stream", 'attachment; filename="data.tgz"'),
    "gzip-page": r_gzip_file("text/html"),
    "deflate-page": r_deflate_page(False),
    "raw-deflate-page": r_deflate_page(True),
    "gzip-bomb-page": r_gzip_bomb,
    "disposition": r_disposition,
    "redirect-to": r_redirect_to,
    "basic-redirect-to": r_basic_redirect_to,
    "form-page": r_form_page,
    "form-script-page": r_form_script_page,
    "form-file": r_form_file,
    "form-page-to": r_form_page_to,
    "post/formpost.bin": r_form_file_octets,
    "post/formpost.dat": r_form_file_octets,
    "post/formpost.csv": r_form_file_csv,
    "form-multipart-page": r_form_multipart_page,
    "post/report.bin": r_report,
    "dual-form-page": r_dual_form_page,
    "dual/file.bin": r_dual_file,
    "link-page": r_link_page,
    "moved/file.bin": r_plain_file,
    "ok": r_ok,
    "echo": r_echo,
    "chunked": r_chunked,
    "cut": r_cut,
    "cut-chunked": r_cut_chunked,
    "until-close": r_until_close,
    "wrong-range": r_wrong_range,
    "multipart": r_multipart,
    "503": r_503,
    "503-dns": r_503_dns,
    "basic": r_basic,
    "digest": r_digest,
    "digest-stale": lambda h, req: r_digest(h, req, stale_first=True),
    "dir/redirect-relative": r_redirect_relative,
    "gzip": r_gzip,
    "silent": r_silent,
    "set-cookies": r_set_cookies,
    "bad-length": r_bad_length,
    "host-checked": r_host_checked,
}


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


class Server6(Server):
    address_family = socket.AF_INET6


REQUESTS_LOG = None

if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--ipv6"]
    ipv6 = "--ipv6" in sys.argv[1:]
    port = int(args[0])
    if len(args) > 1:
        REQUESTS_LOG = args[1]
    with (Server6(("::1", port), Handler) if ipv6 else Server(("127.0.0.1", port), Handler)) as server:
        server.serve_forever()
