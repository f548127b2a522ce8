#!/usr/bin/env python3
"""A stand-in for the file-hosting service on loopback: the API (which upload server,
how much of a file is held) and the two chunk scripts of its upload servers, parsing
the multipart body as the multipart rules say (by the boundary the Content-Type
declares). Files are kept in the folder given, named by file id.

  file_host_server.py PORT FOLDER [FAULTS]

FAULTS is a comma-separated list, each fault used once, except the lying counts, which last:
  zero-count      (lasts) every count the API gives is 0, whatever is held
  drop-resume     (lasts) every uploadresume.cgi chunk is answered with the count held before
                  it and not kept: the count stays at the first chunk
  crawl-count     (lasts) of every uploadresume.cgi chunk only its first byte is kept: the
                  count grows by one byte a chunk
  back-count      (lasts) every uploadresume.cgi chunk is kept; every second one is answered
                  with half the count held, so the count goes back and forth
  busy-upload     the first upload.cgi POST answers 421
  busy-resume     the first uploadresume.cgi POST answers 421
  long-server     the first server question answers a 13-character body
  latin1-server   the first server question answers a body that is not UTF-8
  no-killcode     the first upload.cgi reply carries no kill code
  hold-resume     the first uploadresume.cgi chunk, read whole, is neither kept nor answered
                  until the file FOLDER/release exists (at most 60 s): a service slow to take
                  a chunk it was sent
  hold-upload     the same for the first upload.cgi chunk: its answer (the file id) goes out
                  only once FOLDER/release exists
  extra-resume    the first uploadresume.cgi chunk is kept twice, as when a chunk the
                  uploader stopped reached the service late and the same bytes came again
  over-count      the first checkincomplete question is answered with a count beyond any
                  file's size
  short-complete  (lasts) the answer to a file's last chunk says it is complete with half
                  the bytes held
  silent-server   (lasts) the server question is read and never answered
  trickle-server  (lasts) the answer to the server question comes a byte every TRICKLE s
  silent-chunk    (lasts) every upload.cgi chunk is read whole and never answered
  trickle-chunk   (lasts) the answer to every upload.cgi chunk comes a byte every TRICKLE s
TRICKLE is 0.25 s, or the environment's FILE_HOST_TRICKLE_SECONDS.
Every request is logged to FOLDER/requests.log as "METHOD PATH FIELDS" lines, a GET that
came in absolute form (the server used as an HTTP proxy) first as "PROXIED GET HOST".
"""
import email.parser
import email.policy
import http.server
import os
import sys
import threading
import time
import urllib.parse

PORT = int(sys.argv[1])
FOLDER = sys.argv[2]
FAULTS = [f for f in (sys.argv[3] if len(sys.argv) > 3 else "").split(",") if f]
LOCK = threading.Lock()
STATE = {"next_id": 1000}
TRICKLE = float(os.environ.get("FILE_HOST_TRICKLE_SECONDS", "0.25"))


def lasting_fault(name):
    return name in FAULTS


def take_fault(name):
    with LOCK:
        if name in FAULTS:
            FAULTS.remove(name)
            return True
    return False


def log(line):
    with LOCK, open(os.path.join(FOLDER, "requests.log"), "a") as f:
        f.write(line + "\n")


def data_path(file_id):
    return os.path.join(FOLDER, "file-" + file_id)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def log_message(self, *args):
        pass

    def hold(self):
        log("HOLDING")
        release = os.path.join(FOLDER, "release")
        deadline = time.monotonic() + 60
        while not os.path.exists(release) and time.monotonic() < deadline:
            time.sleep(0.02)

    def never_answer(self):
        # The connection stays open and silent: the uploader must give up on it (the
        # stand-in is killed long before this ends).
        log("SILENT")
        time.sleep(600)
        self.close_connection = True

    def trickle(self, status, body):
        log("TRICKLING")
        raw = ("HTTP/1.1 %d OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (status, len(body))).encode()
        try:
            for i in range(len(raw + body)):
                self.wfile.write((raw + body)[i:i + 1])
                self.wfile.flush()
                time.sleep(TRICKLE)
        except OSError:
            pass
        self.close_connection = True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.netloc:
            # An absolute-form request line: this server was reached as a proxy.
            log("PROXIED GET %s" % url.netloc)
        log("GET %s %s" % (url.path, url.query))
        if url.path != "/cgi-bin/rsapi.cgi":
            return self.reply(404, b"no such script")
        if query.get("sub") == "nextuploadserver_v1":
            if lasting_fault("silent-server"):
                return self.never_answer()
            if lasting_fault("trickle-server"):
                return self.trickle(200, b"1")
            if take_fault("long-server"):
                return self.reply(200, b"1234567890123")
            if take_fault("latin1-server"):
                return self.reply(200, b"\xe9\xff1")
            # Upload server 1: with the pattern "127.0.0.%d:PORT" this very server.
            return self.reply(200, b"1")
        if query.get("sub") == "checkincomplete_v1":
            path = data_path(query.get("fileid", "x"))
            if take_fault("over-count"):
                return self.reply(200, b"999999999999")
            if lasting_fault("zero-count"):
                return self.reply(200, b"0")
            killcode = open(path + ".kill").read() if os.path.exists(path + ".kill") else None
            if killcode is None or killcode != query.get("killcode"):
                return self.reply(200, b"ERROR: File not found.")
            # A count is never of a chunk half kept.
            with LOCK:
                size = os.path.getsize(path)
            return self.reply(200, str(size).encode())
        return self.reply(200, b"ERROR: unknown sub.")

    def do_POST(self):
        log("BEGIN POST")
        try:
            self.handle_post()
        finally:
            log("END POST")

    def handle_post(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length)
        if len(raw) < length:
            # The uploader went away mid-chunk: a request cut short is no chunk, and its
            # parts must not be appended (the last one would lose its final bytes).
            log("POST %s cut short at %d of %d" % (url.path, len(raw), length))
            self.close_connection = True
            return
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + raw)
        fields = {}
        content = None
        if message.is_multipart():
            for part in message.iter_parts():
                name = part.get_param("name", header="content-disposition")
                if name == "filecontent":
                    content = part.get_payload(decode=True) or b""
                    fields["filename"] = part.get_param("filename", header="content-disposition")
                else:
                    fields[name] = part.get_payload(decode=True).decode("utf-8")
        log("POST %s %s %s" % (url.path, sorted(fields.items()), -1 if content is None else len(content)))
        if content is None:
            return self.reply(200, b"ERROR: no file part.")
        if url.path == "/cgi-bin/upload.cgi":
            if take_fault("busy-upload"):
                return self.reply(421, b"busy")
            if lasting_fault("silent-chunk"):
                return self.never_answer()
            if take_fault("hold-upload"):
                self.hold()
            with LOCK:
                STATE["next_id"] += 1
                file_id = str(STATE["next_id"])
            with open(data_path(file_id), "wb") as f:
                f.write(content)
            with open(data_path(file_id) + ".kill", "w") as f:
                f.write("77" + file_id)
            name = fields.get("filename", "")
            host = "127.0.0.1:%d" % PORT
            lines = "File1.1=http://%s/files/%s/%s\n" % (host, file_id, name)
            if not take_fault("no-killcode"):
                lines += "File1.2=http://%s/files/%s/%s?killcode=77%s\n" % (host, file_id, name, file_id)
            lines += "File1.3=%d\n" % len(content)
            if lasting_fault("trickle-chunk"):
                return self.trickle(200, lines.encode())
            return self.reply(200, lines.encode())
        if url.path == "/cgi-bin/uploadresume.cgi":
            if take_fault("busy-resume"):
                return self.reply(421, b"busy")
            path = data_path(fields.get("fileid", "x"))
            if not os.path.exists(path) or open(path + ".kill").read() != fields.get("killcode"):
                return self.reply(200, b"ERROR: File not found.")
            if take_fault("hold-resume"):
                self.hold()
            times = 2 if take_fault("extra-resume") else 1
            if lasting_fault("drop-resume"):
                times = 0
            if lasting_fault("crawl-count"):
                content = content[:1]
            with LOCK:
                with open(path, "ab") as f:
                    for _ in range(times):
                        f.write(content)
                size = os.path.getsize(path)
                if lasting_fault("back-count"):
                    STATE["answers"] = STATE.get("answers", 0) + 1
                    if STATE["answers"] % 2 == 0:
                        size //= 2
            if fields.get("complete") == "1":
                if lasting_fault("short-complete"):
                    size //= 2
                return self.reply(200, ("COMPLETE,%d" % size).encode())
            return self.reply(200, ("CHUNK,%d" % size).encode())
        return self.reply(404, b"no such script")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


if __name__ == "__main__":
    # Whoever started this stand-in learns whether it listens on PORT itself: another server
    # that took the port first would accept the connections meant for it all the same.
    try:
        server = Server(("127.0.0.1", PORT), Handler)
    except OSError as e:
        with open(os.path.join(FOLDER, "start.tmp"), "w") as f:
            f.write("failed: %s\n" % e)
        os.rename(os.path.join(FOLDER, "start.tmp"), os.path.join(FOLDER, "start"))
        sys.exit(1)
    with open(os.path.join(FOLDER, "start.tmp"), "w") as f:
        f.write("listening\n")
    os.rename(os.path.join(FOLDER, "start.tmp"), os.path.join(FOLDER, "start"))
    server.serve_forever()
