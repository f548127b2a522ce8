#!/usr/bin/env bash
# Installs Truvane's file-manager upload command for the current user: the menu plug-in
# and its host in the user's "Contextual Menu Items" folder, a service menu for Dolphin
# and a script for Nautilus, both of which hand the selection to the host.
#
# It also links ~/.local/bin/truvane to the Truvane it is given (--program; by default the
# build's bin/truvane beside the host's folder), where the hand-off finds the program
# before it has ever run.
# The installing is Truvane's own (`truvane --install-finder-menu`), the same code its
# set-up sheet runs; this script finds the program and hands it the files.
#
#   install-finder-menu.sh --plugin LIBRARY --host PROGRAM [--program TRUVANE]
set -euo pipefail

host="" program=""
args=("$@")
while (($#)); do
  case "$1" in
    --host) host="${2-}"; shift 2 || break ;;
    --program) program="${2-}"; shift 2 || break ;;
    *) shift ;;
  esac
done

truvane="$program"
if [ -z "$truvane" ] && [ -n "$host" ] && [ -x "$(dirname "$host")/../bin/truvane" ]; then
  truvane="$(dirname "$host")/../bin/truvane"
fi
if [ -z "$truvane" ]; then truvane="$(command -v truvane || true)"; fi
if [ -z "$truvane" ]; then
  echo "install-finder-menu: Truvane not found; name it with --program" >&2
  exit 2
fi
"$truvane" --install-finder-menu "${args[@]}"
echo "Installed the upload command for Dolphin and Nautilus."
