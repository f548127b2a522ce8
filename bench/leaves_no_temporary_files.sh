#!/usr/bin/env bash
# Runs a command with a TMPDIR and a HOME of its own and fails when anything is left in
# TMPDIR afterwards, or when the program's code wrote anything of its own into that home: a
# benchmark's helpers make their scratch folders under TMPDIR and remove them however they
# end, and every program of the benchmarks runs in a private home, never the caller's
# (whose queue, uploads and keychain it would replace). Other tools (lftp's history) may
# keep their files in the home.
#
# Usage: bench/leaves_no_temporary_files.sh COMMAND [ARG...]
set -uo pipefail
scratch="$(mktemp -d)"
home="$(mktemp -d)"
# As /tmp is: other users (a server's local user) may pass through it.
chmod 1777 "$scratch"
TMPDIR="$scratch" HOME="$home" XDG_DATA_HOME= XDG_CONFIG_HOME= XDG_STATE_HOME= XDG_CACHE_HOME= "$@"
status=$?
left="$(ls -A "$scratch")"
written="$(cd "$home" && find . -ipath '*truvane*' | head -20)"
rm -rf "$scratch" "$home"
if [ -n "$left" ]; then
  echo "left behind in TMPDIR: $left" >&2
  exit 1
fi
if [ -n "$written" ]; then
  echo "written into the caller's home: $written" >&2
  exit 1
fi
exit "$status"
