#!/usr/bin/env bash
# How long a download handed to an idle Truvane takes, from the hand-over to its end: the
# real program, headless, in a home and runtime folder of its own, fetches a small file
# from a loopback server, one hand-over at a time, each once the program has gone idle
# again (its scheduler asleep). A file this small takes milliseconds to fetch, so the
# figure is what stands between a hand-over and the download's start.
#
#   bench/handoff_latency.sh [BUILD_DIR]
#     TRUVANE_BENCH_RUNS     hand-overs to each build (8)
#     TRUVANE_BENCH_BEFORE   another build folder (an earlier commit), handed the same files
#                            in alternation with this one, on the same machine state
#     TRUVANE_IDLE_SETTLE    seconds left to a start-up, and after each download, for the
#                            program to go idle (5)
#
# Each figure is the time from the hand-over until the program answers that the download
# is complete, asked every 20 ms; printed as the median with the fastest and slowest, and
# every sample. Nothing leaves the machine: the server listens on 127.0.0.1 only.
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
cleanup() {
  local p
  for p in "${program_pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=bench/rounds.sh
source "$here/bench/rounds.sh"

mkdir -p "$work/www"
for ((i = 1; i <= runs; i++)); do head -c 16384 /dev/urandom >"$work/www/small-$i.bin"; done
read -r port < <(bench_free_ports 1)
(cd "$work/www" && exec python3 -m http.server --bind 127.0.0.1 "$port") >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.1
done

# Starts build $1's program in folder $2; its sender talks to it through `send $2 ...`.
send() {
  local dir="$1" b="$2"
  shift 2
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" timeout 20 "$b/bin/truvane-send" "$@"
}
start_program() {
  local b="$1" dir="$2"
  mkdir -p "$dir/home" "$dir/run"
  chmod 700 "$dir/run"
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

for k in "${!builds[@]}"; do start_program "${builds[$k]}" "$work/program-$k"; done
sleep "$settle"

declare -A samples=()
for ((i = 1; i <= runs; i++)); do
  for k in "${!builds[@]}"; do
    b="${builds[$k]}" dir="$work/program-$k"
    start_s="$(date +%s.%N)"
    uid="$(send "$dir" "$b" --timeout 10 TrES AUrl "----:TEXT=http://127.0.0.1:$port/small-$i.bin" Stqu:bool=true |
      tail -n 1)"
    status=""
    deadline=$(($(date +%s) + 60))
    while [ "$(date +%s)" -lt "$deadline" ]; do
      status="$(send "$dir" "$b" --timeout 5 TrES JSta "----:magn=$uid" 2>/dev/null | tail -n 1 || true)"
      [ "$status" = 256 ] || [ "$status" = 128 ] || [ "$status" = 64 ] && break
      sleep 0.02
    done
    end_s="$(date +%s.%N)"
    [ "$status" = 256 ] || { echo "$b: download $i ended in status ${status:-none}" >&2; exit 1; }
    samples[$k]+="$(awk -v a="$start_s" -v b="$end_s" 'BEGIN { printf "%.2f ", b - a }')"
  done
  sleep "$settle"
done

echo "From the hand-over to the end of a 16 KiB file, program idle before each ($runs hand-overs; median (fastest-slowest)). $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)."
for k in "${!builds[@]}"; do
  read -r -a s <<<"${samples[$k]}"
  printf '%s\n' "${s[@]}" | sort -g | awk -v name="${builds[$k]}" -v all="${samples[$k]}" \
    '{v[NR] = $1} END {printf "%-40s %s s (%s-%s)   samples: %s\n", name, v[int((NR + 1) / 2)], v[1], v[NR], all}'
done
