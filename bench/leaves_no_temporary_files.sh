#!/usr/bin/env bash
# Runs a command with a TMPDIR of its own and fails when anything is left in it afterwards:
# a benchmark's helpers make their scratch folders under TMPDIR and remove them however
# they end.
#
# Usage: bench/leaves_no_temporary_files.sh COMMAND [ARG...]
set -uo pipefail
scratch="$(mktemp -d)"
TMPDIR="$scratch" "$@"
status=$?
left="$(ls -A "$scratch")"
rm -rf "$scratch"
if [ -n "$left" ]; then
  echo "left behind in TMPDIR: $left" >&2
  exit 1
fi
exit "$status"
