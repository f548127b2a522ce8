#!/usr/bin/env bash
# How often an idle Truvane wakes up, and what it costs: starts the program with a fresh
# HOME and its own runtime folder, lets it settle, then reads every thread's context
# switches and the process's CPU time over a window. A program that sits in the tray all
# day should wake only for its own periodic timers.
#
#   bench/idle_wakeups.sh [BUILD_DIR]
#     TRUVANE_IDLE_SECONDS   length of the window (60)
#     TRUVANE_IDLE_SETTLE    seconds left to the start-up before the window opens (5)
#     TRUVANE_IDLE_MODES     of: headless window (both; "window" runs under Xvfb)
#     TRUVANE_IDLE_QUEUES    what each mode runs with ("0 2000 sharing scheduled": an empty
#                            queue; 2,000 finished downloads written by queue_file_bench;
#                            sharing on, with an empty queue; one download scheduled an
#                            hour ahead, written by queue_file_bench)
#     TRUVANE_IDLE_COPIES    copies of each case (5)
#
# The copies of every case run side by side through one window (an idle program takes
# next to nothing from the others, and the window costs its length once rather than once a
# copy); a figure is the median of the copies with the lowest and highest in brackets. The
# CPU time is read in the kernel's clock ticks (a hundredth of a second over the window),
# which is why a single copy's figure is coarse. Prints one line per case and the threads
# of its first copy that woke, busiest first. A thread that starts or ends inside the
# window counts with what it did inside it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
seconds="${TRUVANE_IDLE_SECONDS:-60}"
settle="${TRUVANE_IDLE_SETTLE:-5}"
modes="${TRUVANE_IDLE_MODES:-headless window}"
queues="${TRUVANE_IDLE_QUEUES:-0 2000 sharing scheduled}"
copies="${TRUVANE_IDLE_COPIES:-5}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
hz="$(getconf CLK_TCK)"

# tid -> voluntary + involuntary switches, one "tid name count" line per thread.
snapshot() {
  local pid=$1 t
  for t in /proc/"$pid"/task/*; do
    [ -r "$t/status" ] || continue
    awk -v tid="${t##*/}" -v name="$(tr ' ' '_' <"$t/comm" 2>/dev/null)" \
      '/^(non)?voluntary_ctxt_switches/ {n += $2} END {print tid, name, n}' "$t/status" 2>/dev/null || true
  done
}
cpu_ticks() { awk '{print $14 + $15}' /proc/"$1"/stat; }

# Whether something listens on 127.0.0.1:$1.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# Sharing on in home $1, on a share port of its own (and the file server's above it), not
# advertised: no Bonjour daemon is needed.
next_share_port=$((21000 + (RANDOM % 400) * 50))
share_on() {
  local port=$next_share_port
  while listening "$port" || listening $((port + 1)); do port=$((port + 2)); done
  next_share_port=$((port + 2))
  mkdir -p "$1/.config/Truvane"
  cat >"$1/.config/Truvane/com.orbenix.Truvane.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Share Folders</key><true/>
  <key>Share port</key><integer>$port</integer>
  <key>advertise rendezvous</key><false/>
</dict>
</plist>
PLIST
}

# Starts one copy of a case in folder $3; sets started_pid, and started_xvfb for a window
# (its display is stopped after the program).
start_copy() {
  local mode=$1 downloads=$2 dir=$3 display=""
  local home="$dir/home" rt="$dir/run"
  mkdir -p "$home" "$rt"
  chmod 700 "$rt"
  case "$downloads" in
    sharing) share_on "$home" ;;
    scheduled) "$build/bench/queue_file_bench" --write-scheduled 3600 "$home" >/dev/null || return 1 ;;
    *)
      if [ "$downloads" -gt 0 ]; then
        "$build/bench/queue_file_bench" --write "$downloads" "$home" >/dev/null || return 1
      fi
      ;;
  esac
  local xvfb_pid=""
  started_pid="" started_xvfb=""
  if [ "$mode" = window ]; then
    # Xvfb picks a free display itself and writes its number once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 300); do grep -q . "$dir/display" 2>/dev/null && break; sleep 0.1; done
    display=":$(head -1 "$dir/display")"
  fi
  (
    cd "$home"
    if [ -n "$display" ]; then
      exec env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" HOME="$home" XDG_RUNTIME_DIR="$rt" \
        XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" \
        "$build/bin/truvane"
    else
      exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen HOME="$home" XDG_RUNTIME_DIR="$rt" \
        XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" \
        "$build/bin/truvane"
    fi
  ) >"$dir/log" 2>&1 &
  started_pid=$!
  started_xvfb=$xvfb_pid
}

cases=()
declare -A program=() display_server=()
for mode in $modes; do
  if [ "$mode" = window ] && ! command -v Xvfb >/dev/null; then
    echo "$mode: Xvfb is not installed, skipped"
    continue
  fi
  for downloads in $queues; do
    cases+=("$mode/$downloads")
    for ((c = 1; c <= copies; c++)); do
      dir="$work/$mode-$downloads-$c"
      mkdir -p "$dir"
      start_copy "$mode" "$downloads" "$dir" || { echo "$mode/$downloads: no queue written"; exit 1; }
      program["$mode/$downloads/$c"]=$started_pid
      display_server["$mode/$downloads/$c"]=$started_xvfb
      pids+=("$started_pid")
      [ -n "$started_xvfb" ] && pids+=("$started_xvfb")
    done
  done
done

sleep "$settle"
declare -A c0=()
for key in "${!program[@]}"; do
  pid=${program[$key]}
  dir="$work/${key//\//-}"
  kill -0 "$pid" 2>/dev/null || {
    echo "$key: truvane ended at start-up:"
    tail -5 "$dir/log"
    exit 1
  }
  snapshot "$pid" >"$dir/before"
  c0[$key]=$(cpu_ticks "$pid")
done
sleep "$seconds"
for key in "${!program[@]}"; do
  pid=${program[$key]}
  dir="$work/${key//\//-}"
  c1=$(cpu_ticks "$pid")
  snapshot "$pid" >"$dir/after"
  echo "$((c1 - ${c0[$key]}))" >"$dir/cpu"
done
# The displays go only after the programs: a window cut off from its server mid-quit would
# crash, which says nothing about idling.
for key in "${!program[@]}"; do kill "${program[$key]}" 2>/dev/null || true; done
for key in "${!program[@]}"; do wait "${program[$key]}" 2>/dev/null || true; done
for key in "${!display_server[@]}"; do
  [ -n "${display_server[$key]}" ] && kill "${display_server[$key]}" 2>/dev/null || true
done

echo "Median of $copies copies side by side (lowest-highest), over $seconds s. $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)."
for case in "${cases[@]}"; do
  wakes=() cpus=()
  for ((c = 1; c <= copies; c++)); do
    dir="$work/${case//\//-}-$c"
    wakes+=("$(awk -v secs="$seconds" 'FNR == NR { before[$1] = $3; next }
      { total += $3 - ($1 in before ? before[$1] : 0) } END { printf "%.2f", total / secs }' "$dir/before" "$dir/after")")
    cpus+=("$(awk -v t="$(cat "$dir/cpu")" -v hz="$hz" -v secs="$seconds" 'BEGIN { printf "%.3f", t / hz * 60 / secs }')")
  done
  spread() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {printf "%s (%s-%s)", v[int((NR + 1) / 2)], v[1], v[NR]}'; }
  printf '%-14s %s wake-ups/s   %s s CPU/min\n' "$case" "$(spread "${wakes[@]}")" "$(spread "${cpus[@]}")"
  dir="$work/${case//\//-}-1"
  awk -v secs="$seconds" 'FNR == NR { before[$1] = $3; next }
    { d = $3 - ($1 in before ? before[$1] : 0); woke[$2] += d }
    END { for (t in woke) if (woke[t] > 0) printf "           %-18s %6.2f/s\n", t, woke[t] / secs | "sort -k2 -nr" }' \
    "$dir/before" "$dir/after"
done
