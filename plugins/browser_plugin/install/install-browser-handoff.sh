#!/usr/bin/env bash
# Installs Truvane's browser hand-off for the current user:
#   - the plug-in bundle ("Truvane Browser Plugin.plugin") with the plug-in library and the
#     native-messaging host in the user's Internet Plug-Ins folder, and a first type
#     resource when there is none yet (the preferences write it from then on);
#   - the browser extension in the user's Truvane folder;
#   - the native host's manifest in the per-user folders of Chromium, Chrome and Firefox
#     (and in a browser profile given with --profile, which Chromium reads instead of the
#     per-user folder when it runs with --user-data-dir);
#   - ~/.local/bin/truvane, a link to the Truvane it is given (--program; by default the
#     build's bin/truvane beside the host's folder), where a hand-off finds the program
#     before it has ever run.
# The installing is Truvane's own (`truvane --install-browser-handoff`), the same code its
# set-up sheet runs; this script finds the program and hands it the files.
#
#   install-browser-handoff.sh --plugin LIBRARY --host PROGRAM --extension FOLDER [--program TRUVANE] [--profile DIR]...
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
  echo "install-browser-handoff: Truvane not found; name it with --program" >&2
  exit 2
fi
"$truvane" --install-browser-handoff "${args[@]}"

data="${XDG_DATA_HOME:-$HOME/.local/share}"
case "$data" in /*) ;; *) data="$HOME/.local/share" ;; esac
extension_dir="$data/Truvane/Browser Extension"
echo "Installed. Load the extension from: $extension_dir"
echo "  (Truvane's own set-up sheet installs a packed copy that Chromium takes by itself.)"
echo "  Chromium: chrome://extensions, Developer mode, Load unpacked (or --load-extension=\"$extension_dir\")"
echo "  Firefox:  about:debugging, This Firefox, Load Temporary Add-on (manifest.json)"
