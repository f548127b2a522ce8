#!/usr/bin/env python3
"""A scripted FTP server on 127.0.0.1 for the replies real servers do not give.

Usage: ftp_scripted_server.py PORT SCENARIO [COMMAND_LOG]
Scenarios:
  plain           a well-behaved server (multi-line welcome, 226 sent right after the data)
  rest-refused    REST is answered 502: the file comes from its start
  pasv-elsewhere  PASV names 10.255.255.1: a client that follows it never connects
  tls-stall       AUTH TLS is answered 234, then the server says nothing more
  abort-451       the transfer breaks off with 451 after 1000 bytes (from the restart offset)
  retr-CODE       RETR is answered CODE (450, 550, 551, 552, 553) before any data
                  connection is used
  path-refused    CWD and SIZE are answered 550, RETR of the whole path 553
  list-huge       LIST sends a file named "..", folders named "." and "..", then 12000
                  file lines f00000.bin, f00001.bin...
  list-tree       every LIST, of any folder, sends five folders d0 to d4 and 5000 file lines
                  f0000.bin, f0001.bin...: a tree without end, 5000 files a folder
  login-530       the password is refused with 530
  list-busybox    every LIST answers as busybox's ftpd does: "ls -l" lines without owner and
                  group columns (BUSYBOX_LISTING)
  silent          the connection is taken and nothing is ever said on it
  rest-ignored    REST is answered 350, but the data starts at byte 0 all the same
  no-size         SIZE is answered 500, as by servers without it
  list-550        LIST is answered 550 before any data connection is used
  list-drop       the first LIST sends two of its lines, then the control connection is
                  reset (no 226); every later LIST lists all five entries
  list-drop-always  every LIST does what the first does in list-drop
  stor-452        STOR is answered 452 (no space) before any data connection is used
  stor-552        STOR takes the data, then the end is answered 552 (quota exceeded)
  stor-silent     STOR (after PASV) is never answered: the server says nothing more
  stor-no-226     STOR takes the data, but its end is never answered (no 226)
  stor-552-midway STOR is answered 552 on the control connection once 100000 bytes are in,
                  while the data connection stays open (and is read to its end)
  changing-date   the file changes after the first login: that connection gets
                  version 1 (1 MiB of version_bytes(1), MDTM 20240101000000), every later
                  one version 2 (1 MiB of version_bytes(2), MDTM 20240202000000)
  changing-size   as changing-date without MDTM (502): version 2 is 1 MiB + 4096 bytes
                  In both, the first connection's RETR sends 64 KiB, then the rest only
                  once a second connection has logged in (or 20 s passed).
  one-transfer    one transfer at a time over all connections, as servers that hold each
                  user to one: a RETR while another runs is answered 150, then its data
                  connection is reset. The file is 3 MiB of version_bytes(3); the first
                  RETR sends 64 KiB, then the rest only once two others were turned away
                  (or 20 s passed).
  appe-size-wrong  the server holds the first 4096 bytes of DATA under any name; an APPE
                  adds what it receives and then 100 bytes more (as when bytes of an earlier
                  store land after the append began), a STOR keeps what it receives
  size-always-wrong  as appe-size-wrong, but a STOR too keeps 100 bytes more than it receives
  size-growing    the server holds the first 4096 bytes of DATA under any name; after the
                  first SIZE, each of the next two commands finds 1000 more bytes of DATA
                  added (an earlier store still being written), then it stands
  appe-foreign    the server holds 4096 bytes under any name: the first 3072 of DATA, then
                  1024 bytes "F" no upload sent (another session's); RETR gives them back
  appe-foreign-no-rest  as appe-foreign, but REST is answered 502: nothing is given back
  appe-late-150   the server holds the first 4096 bytes of DATA under any name; the first
                  APPE is answered 150 only after 2 s, by when 1000 more bytes of DATA were
                  added (an earlier store that was still being written)
                  In these six, SIZE tells the size held, RETR sends the bytes held from the
                  REST offset, and after each STOR or APPE the bytes held are written to
                  "stored-NAME" beside COMMAND_LOG.
  slow-store      a store takes about 400 KB/s and keeps what it received as it comes (in
                  "stored-NAME" beside COMMAND_LOG, after each piece); SIZE tells the size
                  kept (550 before any store), RETR sends the bytes kept from the REST offset,
                  APPE adds to them. Bytes in a file "append-NAME" beside COMMAND_LOG are added
                  to those kept of NAME at the next SIZE (another session's), and the file goes.
  slow-store-no-rest  as slow-store, but REST is answered 502: nothing is given back
  slow-store-no-226, slow-store-no-226-no-rest  as the two above, but a STOR's end is never
                  answered (no 226): the server holds every byte, the client hears nothing
  latin1-names    names are ISO Latin 1 bytes, as on servers without UTF8: LIST sends
                  "caf\xe9.bin" and "r\xe9sum\xe9s" (a folder); a CWD, SIZE or RETR whose
                  path is not such bytes (UTF-8 "\xc3\xa9", or escape text "%E9") is
                  answered 550
SIZE answers 550 for a file no STOR has made (uploads start from nothing).
The file served for any RETR is 10240 bytes in which no 256-byte block repeats (a resumed
read never looks like the file's start). With COMMAND_LOG, every command received is
appended to that file, one a line.
"""
import functools
import os
import socket
import struct
import sys
import threading
import time

LISTING = [
    "drwxr-xr-x 2 u g 4096 Jan 01 2024 folder one",
    "-rw-r--r-- 1 u g 10240 Jan 01 2024 alpha.bin",
    "-rw-r--r-- 1 u g 5 Jan 01 2024 beta.txt",
    "lrwxrwxrwx 1 u g 3 Jan 01 2024 up -> ..",
    "-rw-r--r-- 1 u g 7 Jan 01 2024 gamma.txt",
]
# busybox's ftpd lists without owner and group, the size right after the link count.
BUSYBOX_LISTING = [
    "drwxr-xr-x    2      4096 Dec 13 22:30 sub dir",
    "-rw-r--r--    1  20000000 Dec 13 22:30 big file.bin",
    "-rw-r--r--    1      5120 Jan  1  2024 notes.txt",
    "lrwxrwxrwx    1        12 Dec 13 22:30 latest -> big file.bin",
]
HELD_SCENARIOS = ("appe-size-wrong", "size-always-wrong", "size-growing", "appe-foreign", "appe-foreign-no-rest",
                  "appe-late-150")
late_answered = [False]  # appe-late-150: the first APPE was answered late


def held_start(scenario):
    """What the held scenarios hold under a name no store has made."""
    if scenario.startswith("appe-foreign"):
        return DATA[:3072] + b"F" * 1024
    return DATA[:4096]


def slow(scenario):
    return scenario.startswith("slow-store")


def keep(log_path, name, body):
    if log_path:
        with open(os.path.join(os.path.dirname(log_path), "stored-" + name), "wb") as out:
            out.write(body)
held = {}  # name -> the bytes the server holds, in HELD_SCENARIOS
held_growth = [None]  # size-growing: the growths still to come, once the first SIZE was asked
dropped = [False]
connections_lock = threading.Lock()
control_connections = [0]
second_connection = threading.Event()
transfer_running = [False]
turned_away = [0]
two_turned_away = threading.Event()

VERSION_TIMES = ("20240101000000", "20240202000000")


@functools.lru_cache(maxsize=None)
def version_bytes(seed, size):
    """A version of the changing scenarios: x = x * 1103515245 + 12345 (mod 2^31) from
    x = seed, each byte bits 16-23 of the next x; no piece of it looks like its start."""
    out = bytearray(size)
    x = seed
    for i in range(size):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (x >> 16) & 255
    return bytes(out)

REFUSALS = {
    "450": "450 file busy, try again later",
    "550": "550 no such file",
    "551": "551 page type unknown",
    "552": "552 exceeded storage allocation",
    "553": "553 file name not allowed",
}
HUGE_LISTING = [
    "-rw-r--r-- 1 u g 5 Jan 01 2024 ..",
    "drwxr-xr-x 2 u g 4096 Jan 01 2024 .",
    "drwxr-xr-x 2 u g 4096 Jan 01 2024 ..",
] + ["-rw-r--r-- 1 u g 5 Jan 01 2024 f%05d.bin" % i for i in range(12000)]

TREE_LISTING = ["drwxr-xr-x 2 u g 4096 Jan 01 2024 d%d" % i for i in range(5)] + [
    "-rw-r--r-- 1 u g 5 Jan 01 2024 f%04d.bin" % i for i in range(5000)]

LATIN1_LISTING = [
    "-rw-r--r-- 1 u g 10240 Jan 01 2024 caf\u00e9.bin",
    "drwxr-xr-x 2 u g 4096 Jan 01 2024 r\u00e9sum\u00e9s",
]


def latin1_refused(scenario, command):
    """A path the latin1-names server has no such name for: UTF-8 bytes read as Latin 1
    ("\u00c3"), or escape text sent as it is."""
    argument = command.partition(" ")[2]
    return scenario == "latin1-names" and ("\u00c3" in argument or "%" in argument)


DATA = bytes(((i * 7) + (i >> 8) * 13) & 255 for i in range(10240))


def slow_store(conn, data, verb, name, scenario, log_path, reader):
    """Receives a store at about 400 KB/s, keeping what came as it comes."""
    with connections_lock:
        if verb == "STOR" or name not in held:
            held[name] = b""
        keep(log_path, name, held[name])
    data.settimeout(10)
    while True:
        try:
            chunk = data.recv(8192)
        except OSError:
            break
        if not chunk:
            break
        with connections_lock:
            held[name] += chunk
            keep(log_path, name, held[name])
        time.sleep(0.02)
    data.close()


def handle(conn, scenario, log_path):
    reader = conn.makefile("rb")

    def send(text):
        conn.sendall(text.encode("latin-1"))

    data_bytes = DATA
    modified = None
    first_connection = False

    if scenario == "silent":
        # Held open, never answered, until the client gives up and closes it.
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass
        conn.close()
        return
    send("220-Scripted FTP\r\n220 ready\r\n")
    listener = None
    rest = 0
    while True:
        line = reader.readline()
        if not line:
            break
        command = line.decode("latin-1").rstrip("\r\n")
        if log_path:
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(command + "\n")
        verb = command.split(" ")[0].upper()
        name = command[len(verb) + 1:]
        if scenario == "size-growing":
            with connections_lock:
                if held_growth[0]:
                    for key in held:
                        held[key] = DATA[:len(held[key]) + 1000]
                    held_growth[0] -= 1
        if verb in ("CWD", "SIZE", "RETR") and latin1_refused(scenario, command):
            if verb == "RETR" and listener is not None:
                listener.close()
                listener = None
            send("550 no such file or folder\r\n")
            continue
        if verb == "USER":
            # Counted at the login: a port probe that connects and goes is no client.
            with connections_lock:
                control_connections[0] += 1
                first_connection = control_connections[0] == 1
                if control_connections[0] == 2:
                    second_connection.set()
            if scenario == "changing-date":
                data_bytes = version_bytes(1 if first_connection else 2, 1 << 20)
                modified = VERSION_TIMES[0 if first_connection else 1]
            elif scenario == "changing-size":
                data_bytes = version_bytes(1, 1 << 20) if first_connection else version_bytes(2, (1 << 20) + 4096)
            elif scenario == "one-transfer":
                data_bytes = version_bytes(3, 3 << 20)
            send("331 password please\r\n")
        elif verb == "PASS":
            if scenario == "login-530":
                send("530 login incorrect\r\n")
            else:
                send("230 logged in\r\n")
        elif verb == "TYPE":
            send("200 binary\r\n")
        elif verb == "PWD":
            send('257 "/" is current\r\n')
        elif verb == "CWD":
            if scenario == "path-refused":
                send("550 failed to change directory\r\n")
            else:
                send("250 ok\r\n")
        elif verb == "SIZE" and slow(scenario):
            with connections_lock:
                foreign = os.path.join(os.path.dirname(log_path), "append-" + name) if log_path else None
                if foreign and os.path.exists(foreign) and name in held:
                    with open(foreign, "rb") as f:
                        held[name] += f.read()
                    os.remove(foreign)
                    keep(log_path, name, held[name])
                size = len(held[name]) if name in held else None
            send("213 %d\r\n" % size if size is not None else "550 no such file\r\n")
        elif verb == "SIZE" and scenario in HELD_SCENARIOS:
            with connections_lock:
                size = len(held.setdefault(name, held_start(scenario)))
                if scenario == "size-growing" and held_growth[0] is None:
                    held_growth[0] = 2
            send("213 %d\r\n" % size)
        elif verb == "SIZE":
            if scenario == "no-size":
                send("500 SIZE not understood\r\n")
            elif scenario.startswith("stor-") or scenario == "path-refused":
                send("550 no such file\r\n")
            else:
                send("213 %d\r\n" % len(data_bytes))
        elif verb == "MDTM" and modified:
            send("213 %s\r\n" % modified)
        elif verb in ("STOR", "APPE"):
            if listener is None:
                send("425 use PASV first\r\n")
                continue
            if scenario == "stor-452":
                listener.close()
                listener = None
                send("452 insufficient storage space\r\n")
                continue
            if scenario == "stor-silent":
                while reader.readline():  # nothing is answered any more
                    pass
                break
            listener.settimeout(10)
            data, _ = listener.accept()
            listener.close()
            listener = None
            if scenario == "appe-late-150" and verb == "APPE" and not late_answered[0]:
                late_answered[0] = True
                time.sleep(2)
                with connections_lock:
                    held[name] = DATA[:len(held.setdefault(name, DATA[:4096])) + 1000]
            send("150 ok to send data\r\n")
            if slow(scenario):
                slow_store(conn, data, verb, name, scenario, log_path, reader)
                if "no-226" in scenario:
                    while reader.readline():  # nothing is answered any more
                        pass
                    break
                send("226 transfer complete\r\n")
                continue
            data.settimeout(10)
            received = 0
            told = False
            kept = []
            while True:
                try:
                    chunk = data.recv(65536)
                except OSError:
                    break
                if not chunk:
                    break
                received += len(chunk)
                if scenario in HELD_SCENARIOS:
                    kept.append(chunk)
                if scenario == "stor-552-midway" and received >= 100000 and not told:
                    send("552 exceeded storage allocation\r\n")
                    told = True
            data.close()
            if scenario in HELD_SCENARIOS:
                body = b"".join(kept)
                wrong = scenario == "size-always-wrong" or (scenario == "appe-size-wrong" and verb == "APPE")
                extra = b"x" * 100 if wrong else b""
                with connections_lock:
                    before = held.setdefault(name, held_start(scenario)) if verb == "APPE" else b""
                    held[name] = before + body + extra
                    keep(log_path, name, held[name])
            if told:
                pass
            elif scenario in ("stor-552", "stor-552-midway"):
                send("552 exceeded storage allocation\r\n")
            elif scenario == "stor-no-226":
                while reader.readline():  # nothing is answered any more
                    pass
                break
            else:
                send("226 transfer complete\r\n")
        elif verb == "AUTH":
            if scenario == "tls-stall":
                send("234 go ahead\r\n")
                while reader.readline():  # swallow the handshake until the client gives up
                    pass
                break
            send("502 no TLS here\r\n")
        elif verb == "PASV":
            listener = socket.socket()
            if slow(scenario):
                # Little held in the kernel's buffer: a store cut off ends soon after its cut.
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            port = listener.getsockname()[1]
            address = "10,255,255,1" if scenario == "pasv-elsewhere" else "127,0,0,1"
            send("227 Entering Passive Mode (%s,%d,%d)\r\n" % (address, port >> 8, port & 255))
        elif verb == "REST":
            if scenario in ("rest-refused", "appe-foreign-no-rest") or (slow(scenario) and "no-rest" in scenario):
                send("502 REST not implemented\r\n")
            else:
                rest = int(command.split(" ")[1])
                send("350 restarting at %d\r\n" % rest)
        elif verb == "RETR":
            if listener is None:
                send("425 use PASV first\r\n")
                continue
            refusal = REFUSALS.get(scenario[5:]) if scenario.startswith("retr-") else None
            if scenario == "path-refused":
                refusal = "553 could not access the path"
            if refusal:
                listener.close()
                listener = None
                send(refusal + "\r\n")
                continue
            if scenario == "rest-ignored":
                rest = 0
            if scenario in HELD_SCENARIOS or slow(scenario):
                with connections_lock:
                    data_bytes = held.get(name, b"")
            listener.settimeout(10)
            data, _ = listener.accept()
            listener.close()
            listener = None
            send("150 opening data connection\r\n")
            if scenario == "one-transfer":
                with connections_lock:
                    busy = transfer_running[0]
                    transfer_running[0] = True
                    first_transfer = not busy and turned_away[0] == 0
                if busy:
                    data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    data.close()
                    with connections_lock:
                        turned_away[0] += 1
                        if turned_away[0] >= 2:
                            two_turned_away.set()
                    send("426 one transfer at a time\r\n")
                    rest = 0
                    continue
                try:
                    if first_transfer:
                        data.sendall(data_bytes[rest:rest + 65536])
                        two_turned_away.wait(20)
                        data.sendall(data_bytes[rest + 65536:])
                    else:
                        data.sendall(data_bytes[rest:])
                except OSError:
                    pass
                data.close()
                with connections_lock:
                    transfer_running[0] = False
                send("226 transfer complete\r\n")
            elif scenario == "abort-451":
                data.sendall(DATA[rest:rest + 1000])
                data.close()
                send("451 local error in processing\r\n")
            elif first_connection and scenario.startswith("changing-"):
                # A piece, then the rest only once another connection has come: the file
                # changes while this one is still at it, however fast the client reads.
                try:
                    data.sendall(data_bytes[rest:rest + 65536])
                    second_connection.wait(20)
                    data.sendall(data_bytes[rest + 65536:])
                except OSError:
                    pass
                data.close()
                send("226 transfer complete\r\n")
            else:
                data.sendall(data_bytes[rest:])
                data.close()
                send("226 transfer complete\r\n")
            rest = 0
        elif verb == "LIST":
            if listener is None:
                send("425 use PASV first\r\n")
                continue
            if scenario == "list-550":
                listener.close()
                listener = None
                send("550 permission denied\r\n")
                continue
            listener.settimeout(10)
            data, _ = listener.accept()
            listener.close()
            listener = None
            send("150 here comes the listing\r\n")
            with connections_lock:
                drop = scenario == "list-drop-always" or (scenario == "list-drop" and not dropped[0])
                dropped[0] = True
            if drop:
                data.sendall(("\r\n".join(LISTING[:2]) + "\r\n").encode("latin-1"))
                data.close()
                # A reset, not an orderly close: the connection was lost, not ended.
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                break
            lines = {"list-huge": HUGE_LISTING, "list-tree": TREE_LISTING, "list-busybox": BUSYBOX_LISTING,
                     "latin1-names": LATIN1_LISTING}.get(scenario, LISTING)
            data.sendall(("\r\n".join(lines) + "\r\n").encode("latin-1"))
            data.close()
            send("226 directory send OK\r\n")
        elif verb == "QUIT":
            send("221 bye\r\n")
            break
        else:
            send("502 not implemented\r\n")
    conn.close()


def main():
    port = int(sys.argv[1])
    scenario = sys.argv[2]
    log_path = sys.argv[3] if len(sys.argv) > 3 else None
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(8)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn, scenario, log_path), daemon=True).start()


if __name__ == "__main__":
    main()
