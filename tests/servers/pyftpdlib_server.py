#!/usr/bin/env python3
"""pyftpdlib on 127.0.0.1: the FTP server many Python tools and small devices embed.

Usage: pyftpdlib_server.py PORT ROOT USER PASSWORD COMMAND_LOG [--tls CHAIN KEY] [--no-mdtm]
                           [--rate BYTES]
  --tls CHAIN KEY  explicit TLS (AUTH TLS, PBSZ, PROT P) with that certificate and key
  --no-mdtm        MDTM is not a command this server knows (500), as on servers that
                   name no time for their files
  --rate BYTES     each data connection sends at most BYTES a second, so that a file split
                   among connections really is fetched side by side
  --login-folder NAME
                   a login starts in the folder NAME under ROOT rather than in ROOT itself,
                   as on servers that do not confine a login to its home
Every command received is appended to COMMAND_LOG, one a line, passwords included.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    port, root, user, password, command_log = sys.argv[1:6]
    options = sys.argv[6:]
    base = FTPHandler
    tls = None
    if "--tls" in options:
        from pyftpdlib.handlers import TLS_FTPHandler
        at = options.index("--tls")
        tls = (options[at + 1], options[at + 2])
        base = TLS_FTPHandler

    login_folder = None
    if "--login-folder" in options:
        login_folder = "/" + options[options.index("--login-folder") + 1]

    class Handler(base):
        def on_login(self, username):
            if login_folder:
                self.fs.cwd = login_folder

        def pre_process_command(self, line, cmd, arg):
            with open(command_log, "a") as log:
                log.write(line + "\n")
            return super().pre_process_command(line, cmd, arg)

    if tls:
        Handler.certfile = tls[0]
        Handler.keyfile = tls[1]
    if "--rate" in options:
        rate = int(options[options.index("--rate") + 1])
        if tls:
            from pyftpdlib.handlers import TLS_DTPHandler

            class Throttled(TLS_DTPHandler, ThrottledDTPHandler):
                pass
        else:
            class Throttled(ThrottledDTPHandler):
                pass
        Throttled.write_limit = rate
        Handler.dtp_handler = Throttled
    if "--no-mdtm" in options:
        Handler.proto_cmds = {k: v for k, v in base.proto_cmds.items() if k != "MDTM"}

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    logging.basicConfig(level=logging.INFO, stream=sys.stderr)
    server = FTPServer(("127.0.0.1", int(port)), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
