#!/usr/bin/python3
"""A Secret Service that takes its name on the session bus and never answers a call, as
a keyring whose process hangs does: every call to it waits for the caller's own limit.

Usage: silent_secret_service.py BUS_ADDRESS
Prints "ready" once the name is owned, then holds it until killed. Messages are never
read, so nothing, not even an error, is ever sent back.
"""
import signal
import sys

import dbus

bus = dbus.bus.BusConnection(sys.argv[1])
if bus.request_name("org.freedesktop.secrets", dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != \
        dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
    sys.exit("org.freedesktop.secrets is taken")
print("ready", flush=True)
# No main loop runs: calls queue up unread.
while True:
    signal.pause()
