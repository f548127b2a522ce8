#!/usr/bin/env bash
# Runs the whole suite several times in a row beside a load anyone can reproduce:
# `stress-ng --cpu N --io N/2 --vm 2 --hdd 2` (N: the cores this shell may use; on fewer than 8
# cores one disk writer and no memory pressure) keeps every core, the disk and the memory busy
# while `ctest -j N` runs with HOME a fresh folder, as on a loaded CI machine. Each run prints its time, its result and the
# lowest and highest 1-minute load average seen while it ran; the exit status is 1 when a run
# failed. Builds first (scripts/build.sh); installs stress-ng when it is missing.
#
# Usage: scripts/test_under_load.sh [RUNS] [ctest arguments...]     (RUNS: 3)
#   On two cores of a larger machine: taskset -c 0,1 scripts/test_under_load.sh 1
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=3
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  runs="$1"
  shift
fi
if ! command -v stress-ng >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends stress-ng >/dev/null
fi
"$here/scripts/build.sh"
build="${TRUVANE_BUILD_DIR:-$here/build}"
cores="$(nproc)"
# The load outlives no run by much: it is stopped when the run ends, and bounded besides in
# case this script is killed first.
bound=$((90 * 60))

stress_pid=""
sampler_pid=""
cleanup() {
  [ -n "$stress_pid" ] && kill "$stress_pid" 2>/dev/null || true
  [ -n "$sampler_pid" ] && kill "$sampler_pid" 2>/dev/null || true
}
trap cleanup EXIT

stressors=(--cpu "$cores" --io $(((cores + 1) / 2)))
if [ "$cores" -ge 8 ]; then
  stressors+=(--vm 2 --hdd 2)
else
  stressors+=(--hdd 1)
fi

summary=()
status=0
for ((r = 1; r <= runs; r++)); do
  loads="$(mktemp)"
  # In a session of its own, as a neighbour's build or job is. Started from this session, the
  # load shares the kernel's per-session scheduling group (autogroup) with ctest, and on Linux
  # 6.18 that starved the processes vsftpd puts in new sessions for its connections: one got
  # 42 ms of CPU in 15 s, and a listing waited a minute for a server that never ran.
  setsid stress-ng "${stressors[@]}" --temp-path "${TMPDIR:-/tmp}" --timeout "$bound" --quiet &
  stress_pid=$!
  (
    while :; do
      cut -d' ' -f1 /proc/loadavg >>"$loads"
      sleep 5
    done
  ) &
  sampler_pid=$!
  start=$(date +%s)
  result=passed
  home="$(mktemp -d)"
  (cd "$build" && HOME="$home" ctest --output-on-failure --timeout 300 -j "$cores" "$@") >"$build/under_load_run_$r.log" 2>&1 ||
    result=failed
  rm -rf "$home"
  end=$(date +%s)
  kill "$stress_pid" "$sampler_pid" 2>/dev/null || true
  wait "$stress_pid" "$sampler_pid" 2>/dev/null || true
  stress_pid="" sampler_pid=""
  tally="$(grep -E '^[0-9]+% tests passed' "$build/under_load_run_$r.log" || echo "no tally")"
  line="run $r: $result in $((end - start)) s beside stress-ng ${stressors[*]}, load $(sort -g "$loads" | head -n 1)-$(sort -g "$loads" | tail -n 1) on $cores cores; $tally"
  rm -f "$loads"
  echo "$line"
  if [ "$result" = failed ]; then
    status=1
    sed -n '/The following tests FAILED/,$p' "$build/under_load_run_$r.log"
  fi
  summary+=("$line")
done
printf '%s\n' "${summary[@]}"
exit "$status"
