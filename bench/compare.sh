#!/usr/bin/env bash
# Truvane side by side with curl, wget, aria2c, axel and lftp, all in one run on one
# machine, printed as one markdown table:
#
#   - the disk's limit: the fastest of several honest copies of the same file, each flushed
#     to the disk before it counts as done, as Truvane flushes a finished download (dd bs=1M
#     conv=fsync, cp then sync, cat then sync, and one in-kernel copy inside a process that
#     ends with fsync), and each HTTP wall of Truvane as a multiple of it, printed under the
#     table; a plain cp without the flush is timed beside them, for reference only;
#   - the machine's load (the 1-minute average, lowest and highest seen while the rounds
#     ran), printed under the table: wall times say as much about the neighbours as the job;
#   - one file (1 GiB) from a loopback nginx over HTTP and HTTPS, with 1 and 10 connections:
#     wall time (median of the rounds, with the fastest and slowest), user and system CPU
#     and peak memory; over HTTP also through the real program (its queue starts the
#     download; its CPU from the hand-over to the end), beside its engine alone;
#   - the download limit at 2, 10 and 50 MiB/s with 10 connections: the rate achieved;
#   - the queue file with 1,000, 10,000 and 100,000 downloads: save, load, what a start
#     costs the main thread (out of the order, the rest renumbered, the save's snapshot),
#     and peak memory (Truvane only);
#   - many small files (1,000 of 16 KiB) through the real program, started by its queue.
#
# Usage: bench/compare.sh [BUILD_DIR]
#   TRUVANE_BENCH_RUNS         rounds per figure (7); every tool of a scenario runs once a
#                              round, in an order that rotates, so all meet the same machine
#   TRUVANE_BENCH_SIZE_MIB     size of the one file (1024)
#   TRUVANE_BENCH_SMALL_FILES  how many small files (1000; the queue starts one per 2 s tick)
#   TRUVANE_BENCH_LIMIT_SECONDS  seconds each limited download should take (4)
#   TRUVANE_BENCH_LIMIT_RATES  the limits, in MiB/s ("2 10 50")
#   TRUVANE_BENCH_NO_INSTALL   1: leave missing peers out instead of installing them
#   TRUVANE_BENCH_ONLY         scenarios to run, of: copy http https limit queue small (all)
#   TRUVANE_BENCH_PEERS        the peers to run beside Truvane ("curl wget aria2c axel lftp";
#                              empty: none)
#   TRUVANE_BENCH_PROGRAM      0: leave out the real program's HTTP downloads (1)
#   TRUVANE_BENCH_LOAD         busy loops to run beside every job (0): a loaded machine, where
#                              what each thread wake-up costs shows in the system CPU
#   TRUVANE_BENCH_BEFORE       another build folder (an earlier commit): its engine and its
#                              program run in the same HTTP rounds, in columns of their own,
#                              so that a change is measured before and after on one machine state
#
# Peers that are missing are installed with apt-get when running as root, and left out of
# the table (shown as "-") otherwise. The exit status is 1 when a run of Truvane or of a
# copy failed or wrote wrong bytes, so a quick run on a small file checks the script too. Nothing leaves the machine: the server listens on
# 127.0.0.1 only and is stopped at the end. Each command is bounded by a time-out.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
runs="${TRUVANE_BENCH_RUNS:-7}"
size_mib="${TRUVANE_BENCH_SIZE_MIB:-1024}"
small_files="${TRUVANE_BENCH_SMALL_FILES:-1000}"
limit_seconds="${TRUVANE_BENCH_LIMIT_SECONDS:-4}"
limit_rates="${TRUVANE_BENCH_LIMIT_RATES:-2 10 50}"
only="${TRUVANE_BENCH_ONLY:-copy http https limit queue small}"
read -r -a peers <<<"${TRUVANE_BENCH_PEERS-curl wget aria2c axel lftp}"

want() { [[ " $only " == *" $1 "* ]]; }
have() { command -v "$1" >/dev/null 2>&1; }
# A peer runs when it was asked for and is here.
peer() { [[ " ${peers[*]} " == *" $1 "* ]] && have "$1"; }

# ---- Tools
missing=()
for tool in "${peers[@]}" nginx openssl python3; do have "$tool" || missing+=("$tool"); done
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && have apt-get && [ "${TRUVANE_BENCH_NO_INSTALL:-}" != 1 ]; then
  pkgs=()
  for tool in "${missing[@]}"; do
    case "$tool" in aria2c) pkgs+=(aria2) ;; *) pkgs+=("$tool") ;; esac
  done
  echo "installing: ${pkgs[*]}" >&2
  apt-get update -qq >/dev/null 2>&1 || true
  for p in "${pkgs[@]}"; do
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p" >/dev/null 2>&1 || echo "could not install $p" >&2
  done
fi
for tool in nginx openssl python3; do have "$tool" || { echo "$tool is needed" >&2; exit 1; }; done
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

bench="$build/bench/truvane-bench-download"
queue_bench="$build/bench/queue_file_bench"
program="$build/bin/truvane"
sender="$build/bin/truvane-send"
before=""
[ -n "${TRUVANE_BENCH_BEFORE:-}" ] && before="$(cd "$TRUVANE_BENCH_BEFORE" && pwd)"
[ -x "$bench" ] || { echo "build $bench first (scripts/build.sh)" >&2; exit 1; }

work="$(mktemp -d)"
nginx_pid=""
program_pid=""
load_pids=()
cleanup() {
  local p
  for p in "${load_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$program_pid" ] && kill -9 "$program_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www/small" "$work/out" "$work/logs"
# shellcheck source=bench/rounds.sh
source "$here/bench/rounds.sh"
# The machine's load while the rounds run, sampled beside them, printed with the figures.
(
  while :; do
    cut -d' ' -f1 /proc/loadavg >>"$work/loads"
    sleep 2
  done
) &
load_pids+=($!)

# ---- Files and server
# A file that does not compress or repeat, so no layer can cheat.
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/www/big.bin"
expected="$(sha256sum "$work/www/big.bin" | cut -d' ' -f1)"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
read -r port tls_port < <(bench_free_ports 2)
# As root, nginx's workers would drop to "nobody", who cannot read the private work folder.
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
cat >"$work/nginx.conf" <<CONF
$user_line
worker_processes 4;
pid $work/nginx.pid;
error_log $work/logs/error.log;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path $work/logs;
  proxy_temp_path $work/logs;
  fastcgi_temp_path $work/logs;
  uwsgi_temp_path $work/logs;
  scgi_temp_path $work/logs;
  server { listen 127.0.0.1:$port; root $work/www; }
  server {
    listen 127.0.0.1:$tls_port ssl;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    root $work/www;
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/big.bin" -r 0-0 && break
  sleep 0.1
done

# ---- Jobs
declare -A table
rows=()
add_row() { rows+=("$1"); }
put() { table["$1|$2"]="$3"; }
out="$work/out/big.bin"
src="$work/www/big.bin"
big_ids=()
big_job() {
  big_ids+=("$1")
  bench_job "$@"
}

# The disk's limit: each way of copying the bytes to the same folder, each waiting until the
# copy is on the disk, since a finished download is flushed before it is filed; the fastest
# median stands for what any download to this disk can reach. A copy left in the page cache
# finishes before the disk has the bytes, so plain cp is timed only to show that gap.
copy_ids=(copy-dd copy-cp copy-cat copy-kernel)
if want copy; then
  big_job copy-dd "$expected" "$out" -- dd if="$src" of="$out" bs=1M conv=fsync status=none
  big_job copy-cp "$expected" "$out" -- sh -c 'cp "$1" "$2" && sync "$2"' sh "$src" "$out"
  big_job copy-cat "$expected" "$out" -- sh -c 'cat "$1" >"$2" && sync "$2"' sh "$src" "$out"
  big_job copy-kernel "$expected" "$out" -- python3 -c '
import os, sys
with open(sys.argv[1], "rb") as i, open(sys.argv[2], "wb") as o:
    n = os.fstat(i.fileno()).st_size
    done = 0
    while done < n:
        done += os.sendfile(o.fileno(), i.fileno(), done, n - done)
    os.fsync(o.fileno())
' "$src" "$out"
  big_job copy-cp-unflushed "$expected" "$out" -- cp "$src" "$out"
fi

# The real program, headless, in the home and runtime folder given (so its event socket is
# its own, whatever else runs on the machine), until it answers; `send` talks to it.
program_home=""
program_runtime=""
send() { HOME="$program_home" XDG_RUNTIME_DIR="$program_runtime" timeout 20 "$sender" "$@"; }
start_program() {
  program_home="$1" program_runtime="$2"
  (
    export HOME="$program_home" XDG_RUNTIME_DIR="$program_runtime" XDG_DATA_HOME= XDG_CONFIG_HOME= \
      XDG_STATE_HOME= XDG_CACHE_HOME=
    unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
    exec "$program" 2>"$work/program.err"
  ) &
  program_pid=$!
  local _
  for _ in $(seq 300); do
    send --timeout 2 TrES GQSt >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the program did not answer" >&2
  return 1
}

# The status a download ends in (256 complete, 128 or 64 stopped), asked until it ends or
# the seconds given pass; what it last said, "" for nothing.
final_status() {
  local uid="$1" deadline status=""
  deadline=$(($(date +%s) + $2))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    status="$(send --timeout 5 TrES JSta "----:magn=$uid" 2>/dev/null | tail -n 1 || true)"
    [ "$status" = 256 ] || [ "$status" = 128 ] || [ "$status" = 64 ] && break
    sleep 0.2
  done
  echo "$status"
}

# Quits the program, and kills it when it does not go within ten seconds.
stop_program() {
  local _
  send --timeout 10 aevt quit >/dev/null 2>&1 || true
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$program_pid" 2>/dev/null || true
  program_pid=""
}

# The real program fetching the one file: headless, in a home and a runtime folder of its
# own, with the connections asked for as its default; its queue starts the download. Its
# CPU is read from /proc at the hand-over and at the end, so start-up and quitting are not
# counted, and the wall time runs between the two.
truvane_program_download() {
  local url="$1" connections="$2" program="${3:-$program}" sender="${4:-$sender}"
  local home="$work/home" runtime="$work/runtime"
  rm -rf "$home" "$runtime"
  mkdir -p "$home/.config/Truvane" "$home/Downloads"
  mkdir -m 700 "$runtime"
  cat >"$home/.config/Truvane/com.orbenix.Truvane.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Default Ports</key>
	<integer>$connections</integer>
</dict>
</plist>
PLIST
  start_program "$home" "$runtime" || return 1
  local tick cpu0 cpu1 start_s end_s uid status=""
  tick="$(getconf CLK_TCK)"
  cpu0="$(awk '{print $14, $15}' "/proc/$program_pid/stat")"
  start_s="$(date +%s.%N)"
  uid="$(send --timeout 10 TrES AUrl "----:TEXT=$url" Stqu:bool=true 2>/dev/null | tail -n 1)"
  status="$(final_status "$uid" "$bench_bound")"
  end_s="$(date +%s.%N)"
  cpu1="$(awk '{print $14, $15}' "/proc/$program_pid/stat")"
  bench_rss="$(awk '/^VmHWM:/ {print $2}' "/proc/$program_pid/status")"
  stop_program
  [ "$status" = 256 ] || { echo "status ${status:-none}" >&2; return 1; }
  local got
  got="$(find "$home" -name big.bin -type f -exec sha256sum {} + 2>/dev/null | head -n 1 | cut -d' ' -f1)"
  [ "$got" = "$expected" ] || { echo "wrong bytes" >&2; return 1; }
  rm -rf "$home"
  read -r bench_wall bench_user bench_sys < <(awk -v c0="$cpu0" -v c1="$cpu1" -v t="$tick" \
    -v w="$start_s" -v e="$end_s" 'BEGIN {
      split(c0, a, " "); split(c1, b, " ")
      printf "%.2f %.2f %.2f\n", e - w, (b[1] - a[1]) / t, (b[2] - a[2]) / t }')
}

http_ids() {
  local scheme="$1" url
  if [ "$scheme" = https ]; then
    url="https://localhost:$tls_port/big.bin"
  else
    url="http://127.0.0.1:$port/big.bin"
  fi
  local ca_truvane=() ca_curl=() ca_wget=() ca_aria=() ca_axel=() ca_lftp=""
  if [ "$scheme" = https ]; then
    ca_truvane=(--cacert "$work/cert.pem")
    ca_curl=(--cacert "$work/cert.pem")
    ca_wget=(--ca-certificate="$work/cert.pem")
    ca_aria=(--ca-certificate="$work/cert.pem")
    ca_axel=(-k) # axel has no CA-file option: it skips the check instead
    ca_lftp="set ssl:ca-file $work/cert.pem;"
  fi
  local c
  for c in 1 10; do
    local k="$scheme-$c"
    big_job "$k-truvane" "$expected" "$out" -- "$bench" "$url" --connections "$c" "${ca_truvane[@]}" --timeout 600 --output "$out"
    # The program writes into its own home: the file the job before it left is removed first,
    # as every other job's is, so that its memory is free again for this one too.
    if [ "$scheme" = http ] && [ "${TRUVANE_BENCH_PROGRAM:-1}" != 0 ] && [ -x "$program" ] && [ -x "$sender" ]; then
      big_job "$k-program" "" "" --pre "rm -f '$out'" -- truvane_program_download "$url" "$c"
    fi
    if [ "$scheme" = http ] && [ -n "$before" ]; then
      big_job "$k-truvane-before" "$expected" "$out" -- "$before/bench/truvane-bench-download" "$url" \
        --connections "$c" --timeout 600 --output "$out"
      big_job "$k-program-before" "" "" --pre "rm -f '$out'" -- truvane_program_download "$url" "$c" \
        "$before/bin/truvane" "$before/bin/truvane-send"
    fi
    if [ "$c" = 1 ]; then
      peer curl && big_job "$k-curl" "$expected" "$out" -- curl -sf "${ca_curl[@]}" -o "$out" "$url"
      peer wget && big_job "$k-wget" "$expected" "$out" -- wget -q "${ca_wget[@]}" -O "$out" "$url"
    fi
    peer aria2c && big_job "$k-aria2c" "$expected" "$out" -- aria2c -q -x"$c" -s"$c" -k1M "${ca_aria[@]}" \
      -d "$work/out" -o big.bin --allow-overwrite=true --file-allocation=falloc "$url"
    peer axel && big_job "$k-axel" "$expected" "$out" -- axel -q "${ca_axel[@]}" -n "$c" -o "$out" "$url"
    peer lftp && big_job "$k-lftp" "$expected" "$out" -- lftp -c "$ca_lftp set xfer:clobber on; pget -n $c -O $work/out $url"
  done
  return 0
}
want http && http_ids http
want https && http_ids https

# ---- Load beside the jobs
for ((i = 0; i < ${TRUVANE_BENCH_LOAD:-0}; i++)); do
  sh -c 'while :; do :; done' &
  load_pids+=($!)
done

# ---- One file: the copies and every download run in the same rounds
limit_wall=""
limit_how=""
ratios=()
if [ ${#big_ids[@]} -gt 0 ]; then
  echo "one file: ${#big_ids[@]} jobs x $runs rounds" >&2
  bench_rounds "$runs" "${big_ids[@]}"
fi
if want copy; then
  row="Disk limit: fastest copy of the file, flushed to the disk"
  add_row "$row"
  for id in "${copy_ids[@]}"; do
    bench_figures "$id"
    [ -n "$fig_wall" ] || continue
    if [ -z "$limit_wall" ] || awk -v a="$fig_wall" -v b="$limit_wall" 'BEGIN { exit !(a < b) }'; then
      limit_wall="$fig_wall"
      limit_how="${id#copy-}"
    fi
  done
  copies=""
  for id in "${copy_ids[@]}"; do copies+="${id#copy-} then a flush $(bench_time_cell "$id"); "; done
  unflushed="cp without a flush $(bench_time_cell copy-cp-unflushed)"
  put "$row" truvane "${limit_wall:-failed} s (${limit_how:-none} then a flush)"
fi
size_label="1 GiB"
[ "$size_mib" = 1024 ] || size_label="$size_mib MiB"
for scheme in http https; do
  want "$scheme" || continue
  for c in 1 10; do
    row="${scheme^^}, $size_label, $c connection$([ "$c" = 1 ] || echo s)"
    add_row "$row"
    for tool in truvane program truvane-before program-before "${peers[@]}"; do
      id="$scheme-$c-$tool"
      [ -n "${bench_cmd[$id]:-}" ] || continue
      put "$row" "$tool" "$(bench_time_cell "$id")"
    done
    bench_figures "$scheme-$c-truvane"
    if [ "$scheme" = http ] && [ -n "$limit_wall" ] && [ -n "$fig_wall" ]; then
      # A small file can be copied faster than the timer's 10 ms resolution: no ratio then.
      ratios+=("HTTP with $c connection$([ "$c" = 1 ] || echo s) $(awk -v a="$fig_wall" -v b="$limit_wall" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "n/a (the copy took no measurable time)" }')")
    fi
  done
done

# ---- The download limit: rate achieved over a file of about four seconds
if want limit; then
  # Some seconds' worth (four unless told): a tool whose limit is far off is cut off at five times that
  # (axel's can stall, and it ignores the polite signal, hence the kill five seconds after the bound), so
  # that a stalled peer costs a smoke run on a small file seconds, not its whole time.
  bench_bound=$((limit_seconds * 5 + 5))
  limit_ids=()
  for mib in $limit_rates; do
    rate=$((mib * 1024 * 1024))
    head -c $((rate * limit_seconds)) /dev/urandom >"$work/www/limited-$mib.bin"
    lexp="$(sha256sum "$work/www/limited-$mib.bin" | cut -d' ' -f1)"
    url="http://127.0.0.1:$port/limited-$mib.bin"
    k="limit-$mib"
    bench_job "$k-truvane" "$lexp" "$out" -- "$bench" "$url" --connections 10 --limit "$rate" --timeout 600 --output "$out"
    limit_ids+=("$k-truvane")
    if peer curl; then bench_job "$k-curl" "$lexp" "$out" -- curl -sf --limit-rate "$rate" -o "$out" "$url" && limit_ids+=("$k-curl"); fi
    if peer wget; then bench_job "$k-wget" "$lexp" "$out" -- wget -q --limit-rate="$rate" -O "$out" "$url" && limit_ids+=("$k-wget"); fi
    if peer aria2c; then
      bench_job "$k-aria2c" "$lexp" "$out" -- aria2c -q -x10 -s10 -k1M --max-overall-download-limit="$rate" \
        -d "$work/out" -o big.bin --allow-overwrite=true "$url"
      limit_ids+=("$k-aria2c")
    fi
    if peer axel; then bench_job "$k-axel" "$lexp" "$out" -- axel -q -n 10 -s "$rate" -o "$out" "$url" && limit_ids+=("$k-axel"); fi
    if peer lftp; then
      bench_job "$k-lftp" "$lexp" "$out" -- lftp -c "set net:limit-total-rate $rate; set xfer:clobber on; pget -n 10 $url -o $out"
      limit_ids+=("$k-lftp")
    fi
  done
  echo "limits: ${#limit_ids[@]} jobs x $runs rounds" >&2
  bench_rounds "$runs" "${limit_ids[@]}"
  for mib in $limit_rates; do
    rate=$((mib * 1024 * 1024))
    row="Limit $mib MiB/s, 10 connections (rate achieved)"
    add_row "$row"
    for tool in truvane "${peers[@]}"; do
      id="limit-$mib-$tool"
      [ -n "${bench_cmd[$id]:-}" ] || continue
      bench_figures "$id"
      if [ -n "$fig_error" ]; then
        put "$row" "$tool" "$fig_error"
        continue
      fi
      # The slowest run gives the lowest rate and the fastest the highest.
      # A small file can take less than the timer's hundredth of a second: no rate then.
      cell="$(awk -v bytes="$((rate * limit_seconds))" -v mib="$mib" -v w="$fig_wall" -v slow="$fig_max" \
        -v fast="$fig_min" 'BEGIN {
          if (w <= 0 || slow <= 0 || fast <= 0) { print "under 0.01 s"; exit }
          r = bytes / w / 1048576
          printf "%.2f MiB/s (%+.1f %%, %.2f-%.2f)\n", r, (r / mib - 1) * 100, bytes / slow / 1048576, bytes / fast / 1048576 }')"
      case "$tool" in curl | wget) cell+=" (1 conn.)" ;; esac
      put "$row" "$tool" "$cell"
    done
  done
  bench_bound=900
fi

# ---- The queue file
if want queue && [ -x "$queue_bench" ]; then
  for n in 1000 10000 100000; do
    row="Queue file, $n downloads: save / load / start / peak"
    add_row "$row"
    r="$(timeout 900 "$queue_bench" "$n" "$runs" 2>&1 || true)"
    save="$(sed -n 's/^save: median \([0-9.]*\) ms.*/\1/p' <<<"$r")"
    load="$(sed -n 's/^load: median \([0-9.]*\) ms.*/\1/p' <<<"$r")"
    start="$(sed -n 's/^a start with its save.*main thread: median \([0-9.]*\) ms.*/\1/p' <<<"$r")"
    peak="$(sed -n 's/^peak rss: \([0-9.]*\) MiB.*/\1/p' <<<"$r")"
    put "$row" truvane "${save:-?} ms / ${load:-?} ms / ${start:-?} ms / ${peak:-?} MiB"
  done
fi

# ---- Many small files
# The real program, headless, in a home and a runtime folder of its own (so its event
# socket is its own, whatever else runs on the machine): the files go into its queue, the
# queue starts, and the time runs from the start until the last one is complete.
truvane_small_files() {
  local home="$work/home" runtime="$work/runtime"
  rm -rf "$home" "$runtime"
  mkdir -p "$home"
  mkdir -m 700 "$runtime"
  start_program "$home" "$runtime" || return 1
  local last="" u
  while read -r u; do
    last="$(send --timeout 10 TrES AUrl "----:TEXT=$u" Stqu:bool=false 2>/dev/null | tail -n 1)"
  done <"$work/urls.txt"
  local start_s end_s status=""
  start_s="$(date +%s.%N)"
  send --timeout 10 TrES StaQ >/dev/null 2>&1 || true
  status="$(final_status "$last" $((small_files * 3 + 120)))"
  end_s="$(date +%s.%N)"
  stop_program
  [ "$status" = 256 ] || { echo "status ${status:-none}" >&2; return 1; }
  bench_wall="$(awk -v w="$start_s" -v e="$end_s" 'BEGIN { printf "%.2f", e - w }')"
}

if want small; then
  row="$small_files small files (16 KiB), 10 at a time"
  add_row "$row"
  : >"$work/urls.txt"
  for ((i = 0; i < small_files; i++)); do
    head -c 16384 /dev/urandom >"$work/www/small/f$i.bin"
    echo "http://127.0.0.1:$port/small/f$i.bin" >>"$work/urls.txt"
  done
  small_ids=()
  clear_out="rm -rf '$work/out' && mkdir -p '$work/out'"
  if [ -x "$program" ] && [ -x "$sender" ]; then
    bench_job small-truvane "" "" -- truvane_small_files
    small_ids+=(small-truvane)
  fi
  if peer curl; then
    mapfile -t small_urls <"$work/urls.txt"
    bench_job small-curl "" "" --pre "$clear_out" -- curl -sf -Z --parallel-max 10 --output-dir "$work/out" --remote-name-all "${small_urls[@]}"
    small_ids+=(small-curl)
  fi
  if peer wget; then
    bench_job small-wget "" "" --pre "$clear_out" -- wget -q -P "$work/out" -i "$work/urls.txt"
    small_ids+=(small-wget)
  fi
  if peer aria2c; then
    bench_job small-aria2c "" "" --pre "$clear_out" -- aria2c -q -j10 -d "$work/out" -i "$work/urls.txt"
    small_ids+=(small-aria2c)
  fi
  if peer lftp; then
    bench_job small-lftp "" "" --pre "$clear_out" -- lftp -c "set xfer:clobber on; set cmd:parallel 10; lcd $work/out; $(sed 's/^/get /; s/$/;/' "$work/urls.txt" | tr '\n' ' ')"
    small_ids+=(small-lftp)
  fi
  echo "small files: ${#small_ids[@]} jobs x $runs rounds" >&2
  bench_rounds "$runs" "${small_ids[@]}"
  for tool in truvane "${peers[@]}"; do
    id="small-$tool"
    [ -n "${bench_cmd[$id]:-}" ] || continue
    bench_figures "$id"
    if [ -n "$fig_error" ]; then
      put "$row" "$tool" "$fig_error"
      continue
    fi
    cell="$fig_wall s ($fig_min-$fig_max)"
    case "$tool" in truvane) cell+=" (one start per 2 s tick)" ;; wget) cell+=" (1 at a time)" ;; esac
    put "$row" "$tool" "$cell"
  done
fi

# ---- The table
echo
echo "Median of $runs interleaved rounds (fastest-slowest in brackets); s = wall time, u = user CPU seconds, MiB = peak memory. $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(uname -r)."
[ -n "$before" ] && echo "The build before: $before."
echo "Truvane's engine column is truvane-bench-download (task, scheduler, transport) but for the small files, which go through the whole program and its queue's 2 s tick; the program column is the real program, headless, its queue starting the download. sys = system CPU seconds. Busy loops beside the jobs: ${TRUVANE_BENCH_LOAD:-0}."
echo
header="| scenario | Truvane's engine | Truvane, the program |"
rule="|---|---|---|"
before_tools=()
if [ -n "$before" ]; then
  header+=" engine, build before | program, build before |"
  rule+="---|---|"
  before_tools=(truvane-before program-before)
fi
for p in "${peers[@]}"; do
  header+=" $p |"
  rule+="---|"
done
echo "$header"
echo "$rule"
for row in "${rows[@]}"; do
  line="| $row | ${table["$row|truvane"]:--} | ${table["$row|program"]:--} |"
  for t in "${before_tools[@]}"; do line+=" ${table["$row|$t"]:--} |"; done
  for p in "${peers[@]}"; do line+=" ${table["$row|$p"]:--} |"; done
  echo "$line"
done
if want copy; then
  echo
  echo "The copies that make the disk limit: ${copies%; }; beside them, $unflushed."
fi
if [ ${#ratios[@]} -gt 0 ]; then
  echo
  echo "Truvane's wall time against the disk limit ($limit_how then a flush, median against median): $(IFS=,; echo "${ratios[*]}" | sed 's/,/, /g')."
fi

if [ -s "$work/loads" ]; then
  echo
  echo "Load (1-minute average) while the rounds ran: $(sort -g "$work/loads" | head -n 1)-$(sort -g "$work/loads" | tail -n 1), on $(nproc) cores."
fi

status=0
for id in "${bench_ids[@]}"; do
  case "$id" in *-truvane | *-program | *-before | copy-*) [ -z "${bench_error[$id]:-}" ] || status=1 ;; esac
done
exit "$status"
