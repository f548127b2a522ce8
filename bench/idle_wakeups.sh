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
#     TRUVANE_IDLE_QUEUES    queue sizes to run each mode with ("0 2000": an empty queue,
#                            and 2,000 finished downloads written by queue_file_bench)
#
# Prints one line per mode (wake-ups a second, CPU seconds a minute) and the threads
# that woke, busiest first. A thread that starts or ends inside the window counts with
# what it did inside it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
seconds="${TRUVANE_IDLE_SECONDS:-60}"
settle="${TRUVANE_IDLE_SETTLE:-5}"
modes="${TRUVANE_IDLE_MODES:-headless window}"
queues="${TRUVANE_IDLE_QUEUES:-0 2000}"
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

measure() {
  local mode=$1 downloads=$2 display="" xvfb_pid=""
  local label="$mode/$downloads"
  local home="$work/$mode-$downloads/home" rt="$work/$mode-$downloads/run"
  mkdir -p "$home" "$rt"
  chmod 700 "$rt"
  if [ "$downloads" -gt 0 ]; then
    "$build/bench/queue_file_bench" --write "$downloads" "$home" || { echo "$label: no queue written"; return 1; }
  fi
  if [ "$mode" = window ]; then
    command -v Xvfb >/dev/null || { echo "$mode: Xvfb is not installed, skipped"; return; }
    # Xvfb picks a free display itself and writes its number once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/$mode-$downloads/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    pids+=("$xvfb_pid")
    for _ in $(seq 300); do grep -q . "$work/$mode-$downloads/display" 2>/dev/null && break; sleep 0.1; done
    display=":$(head -1 "$work/$mode-$downloads/display")"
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
  ) >"$work/$mode-$downloads.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep "$settle"
  kill -0 "$pid" 2>/dev/null || {
    echo "$label: truvane ended at start-up:"
    tail -5 "$work/$mode-$downloads.log"
    return 1
  }
  snapshot "$pid" >"$work/$mode-$downloads.before"
  local c0 c1
  c0=$(cpu_ticks "$pid")
  sleep "$seconds"
  c1=$(cpu_ticks "$pid")
  snapshot "$pid" >"$work/$mode-$downloads.after"
  kill "$pid" 2>/dev/null || true
  # The display goes only after the program: a window cut off from its server mid-quit
  # would crash, which says nothing about idling.
  wait "$pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  awk -v secs="$seconds" -v mode="$label" -v cpu="$(((c1 - c0)))" -v hz="$hz" '
    FNR == NR { before[$1] = $3; next }
    { d = $3 - ($1 in before ? before[$1] : 0); total += d; woke[$2] += d }
    END {
      printf "%-14s %6.2f wake-ups/s   %.3f s CPU/min   over %d s\n", mode, total / secs, cpu / hz * 60 / secs, secs
      n = 0
      for (t in woke) if (woke[t] > 0) printf "           %-18s %6.2f/s\n", t, woke[t] / secs | "sort -k2 -nr"
    }' "$work/$mode-$downloads.before" "$work/$mode-$downloads.after"
}

for mode in $modes; do
  for downloads in $queues; do measure "$mode" "$downloads"; done
done
