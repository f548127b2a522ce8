#!/usr/bin/env bash
# How long a download handed to Truvane waits for its first request: the real program,
# headless, in a home and runtime folder of its own, is handed a small file from a
# loopback server, one hand-over at a time, in two cases:
#   idle     the program runs and has gone idle (its scheduler asleep) before each one;
#   launch   the hand-over starts the program (`truvane-send --launch`, as a browser's
#            hand-off does when Truvane is not running); the program is quit after each.
#
#   bench/handoff_latency.sh [BUILD_DIR]
#     TRUVANE_BENCH_RUNS     hand-overs of each case to each build (8)
#     TRUVANE_BENCH_BEFORE   another build folder (an earlier commit), handed the same files
#                            in alternation with this one, on the same machine state
#     TRUVANE_IDLE_SETTLE    seconds left to a start-up, and after each download, for the
#                            program to go idle (5)
#
# Each figure runs from the moment before the sender is started to the moment the server
# received the request for the file, as the server stamped it on arrival: what the script
# does while it waits (it looks at the server's log, then asks for the download's end
# before the next hand-over) is not in it. A launch's figure includes the program's own
# start-up. Printed as the median with the fastest and slowest, and every sample. Nothing
# leaves the machine: the server listens on 127.0.0.1 only.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
runs="${TRUVANE_BENCH_RUNS:-8}"
settle="${TRUVANE_IDLE_SETTLE:-5}"
builds=("$build")
[ -n "${TRUVANE_BENCH_BEFORE:-}" ] && builds+=("$(cd "$TRUVANE_BENCH_BEFORE" && pwd)")
for b in "${builds[@]}"; do
  for tool in bin/truvane bin/truvane-send; do
    [ -x "$b/$tool" ] || { echo "build $b/$tool first (scripts/build.sh)" >&2; exit 1; }
  done
done
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 1; }

work="$(mktemp -d)"
server_pid=""
program_pids=()
launched=()
# The programs a launch started are no children of this script: each is found by its
# process id, which the socket it takes its events on names to whoever connects (its
# peer's credentials), and only those are ended.
program_pid_of() {
  python3 - "$1/run/truvane/events" 2>/dev/null <<'PY' || true
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(5)
s.connect(sys.argv[1])
print(struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0])
PY
}
cleanup() {
  local p d
  for p in "${program_pids[@]}" "${launched[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  for d in "$work"/launch-*; do
    [ -S "$d/run/truvane/events" ] || continue
    p="$(program_pid_of "$d")"
    [ -n "$p" ] && kill -9 "$p" 2>/dev/null || true
  done
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=bench/rounds.sh
source "$here/bench/rounds.sh"

mkdir -p "$work/www"
for k in "${!builds[@]}"; do
  for ((i = 1; i <= runs; i++)); do
    for case in idle launch; do head -c 16384 /dev/urandom >"$work/www/$case-$k-$i.bin"; done
  done
done
# A file server that stamps each request with the wall clock when it arrives, before it
# answers, in the same clock as `date +%s.%N`.
cat >"$work/server.py" <<'EOF'
import http.server, os, sys, time
port, log_path, root = int(sys.argv[1]), sys.argv[2], sys.argv[3]
log = open(log_path, "a", buffering=1)
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        log.write("%.6f %s\n" % (time.time(), self.path))
        super().do_GET()
    def log_message(self, *args):
        pass
os.chdir(root)
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
EOF
read -r port < <(bench_free_ports 1)
requests="$work/requests.log"
: >"$requests"
python3 "$work/server.py" "$port" "$requests" "$work/www" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.1
done

# The sender of build $2 talking to the program of folder $1.
send() {
  local dir="$1" b="$2"
  shift 2
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" \
    XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share" \
    XDG_STATE_HOME="$dir/home/.local/state" XDG_CACHE_HOME="$dir/home/.cache" \
    timeout 40 "$b/bin/truvane-send" "$@"
}
make_folders() {
  mkdir -p "$1/home" "$1/run"
  chmod 700 "$1/run"
}
start_program() {
  local b="$1" dir="$2"
  make_folders "$dir"
  (
    cd "$dir/home"
    exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" \
      XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share" \
      XDG_STATE_HOME="$dir/home/.local/state" XDG_CACHE_HOME="$dir/home/.cache" "$b/bin/truvane"
  ) >"$dir/log" 2>&1 &
  program_pids+=($!)
  local _
  for _ in $(seq 300); do
    send "$dir" "$b" --timeout 2 TrES GQSt >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "$b: the program did not answer" >&2
  exit 1
}
# The server's arrival time of the first request for $1 (waits for it, up to 60 s).
arrival_of() {
  local path="/$1" deadline=$(($(date +%s) + 60)) line
  while [ "$(date +%s)" -lt "$deadline" ]; do
    line="$(awk -v p="$path" '$2 == p { print $1; exit }' "$requests")"
    [ -n "$line" ] && { echo "$line"; return 0; }
    sleep 0.01
  done
  echo "no request for $path reached the server" >&2
  return 1
}
# Waits until the download ends; the next hand-over comes only then.
wait_for_end() {
  local dir="$1" b="$2" uid="$3" status="" deadline=$(($(date +%s) + 60))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    status="$(send "$dir" "$b" --timeout 5 TrES JSta "----:magn=$uid" 2>/dev/null | tail -n 1 || true)"
    [ "$status" = 256 ] || [ "$status" = 128 ] || [ "$status" = 64 ] && break
    sleep 0.05
  done
  [ "$status" = 256 ] || { echo "$b: download $uid ended in status ${status:-none}" >&2; exit 1; }
}
# Quits the launched program $3 and waits until it is gone.
quit_launched() {
  local dir="$1" b="$2" pid="$3" deadline=$(($(date +%s) + 60))
  send "$dir" "$b" --timeout 20 aevt quit >/dev/null 2>&1 || true
  [ -n "$pid" ] || return 0
  while [ "$(date +%s)" -lt "$deadline" ]; do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

for k in "${!builds[@]}"; do
  start_program "${builds[$k]}" "$work/idle-$k"
  make_folders "$work/launch-$k"
done
sleep "$settle"

declare -A samples=()
for ((i = 1; i <= runs; i++)); do
  for k in "${!builds[@]}"; do
    b="${builds[$k]}"
    for case in idle launch; do
      dir="$work/$case-$k" file="$case-$k-$i.bin"
      launch=()
      if [ "$case" = launch ]; then launch=(--launch); fi
      start_s="$(date +%s.%N)"
      uid="$(send "$dir" "$b" "${launch[@]}" --timeout 30 TrES AUrl "----:TEXT=http://127.0.0.1:$port/$file" \
        Stqu:bool=true | tail -n 1)"
      arrived_s="$(arrival_of "$file")"
      samples[$case-$k]+="$(awk -v a="$start_s" -v b="$arrived_s" 'BEGIN { printf "%.3f ", b - a }')"
      wait_for_end "$dir" "$b" "$uid"
      if [ "$case" = launch ]; then
        pid="$(program_pid_of "$dir")"
        [ -n "$pid" ] && launched+=("$pid")
        quit_launched "$dir" "$b" "$pid"
      fi
    done
  done
  sleep "$settle"
done

echo "From the hand-over to the server's receipt of the file's request ($runs hand-overs a case; median (fastest-slowest)). $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)."
for k in "${!builds[@]}"; do
  for case in idle launch; do
    read -r -a s <<<"${samples[$case-$k]}"
    printf '%s\n' "${s[@]}" | sort -g | awk -v name="${builds[$k]} $case" -v all="${samples[$case-$k]}" \
      '{v[NR] = $1} END {printf "%-48s %s s (%s-%s)   samples: %s\n", name, v[int((NR + 1) / 2)], v[1], v[NR], all}'
  done
done
