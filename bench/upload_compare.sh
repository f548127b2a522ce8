#!/usr/bin/env bash
# Uploads one 1 GiB file (TRUVANE_BENCH_SIZE_MB for another size) to a loopback vsftpd with
# truvane-bench-upload, curl -T and lftp put, and PUTs it to a loopback lighttpd WebDAV
# folder with truvane-bench-upload and curl -T, side by side in interleaved rounds (every
# tool once a round, the order rotating): wall time with its spread, user and system CPU
# and peak memory. Every copy uploaded is checked byte for byte against the original.
#
# Usage: bench/upload_compare.sh [BUILD_DIR]
# Needs root (a local FTP user is made for the run and removed at the end). A peer that
# is not installed (curl, lftp) is left out; without vsftpd the bench says so and stops. Nothing leaves the machine: the server listens on 127.0.0.1 only.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
runs="${TRUVANE_BENCH_RUNS:-7}"
# A smaller file for a quick check of the bench itself.
size_mb="${TRUVANE_BENCH_SIZE_MB:-1024}"

for tool in vsftpd; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed" >&2
    exit 0
  fi
done
[ "$(id -u)" = 0 ] || { echo "skipped: needs root for the FTP user" >&2; exit 0; }
bench="$build/bench/truvane-bench-upload"
[ -x "$bench" ] || { echo "build $bench first (scripts/build.sh)" >&2; exit 1; }

work="$(mktemp -d)"
user="tvbench$$"
password="pw$$"
vsftpd_pid=""
lighttpd_pid=""
cleanup() {
  [ -n "$vsftpd_pid" ] && kill "$vsftpd_pid" 2>/dev/null || true
  [ -n "$lighttpd_pid" ] && kill "$lighttpd_pid" 2>/dev/null || true
  userdel "$user" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=bench/rounds.sh
source "$here/bench/rounds.sh"
# Waits, bounded (5 s), until a server takes connections on the loopback port $1.
wait_for_port() {
  for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 0.2)" 2>/dev/null && return 0
    sleep 0.1
  done
}

mkdir -p "$work/home" "$work/empty"
chmod 755 "$work"
useradd -M -d "$work/home" -s /bin/bash "$user"
# A cheap hash, and no namespaces of vsftpd's own for each connection: the login is not
# what is measured, and on a loaded machine both cost more than the upload.
echo "$user:$password" | chpasswd --crypt-method SHA512 --sha-rounds 1000
chown "$user" "$work/home"
head -c $((size_mb * 1024 * 1024)) /dev/urandom > "$work/big.bin"
chmod 644 "$work/big.bin"
expected="$(sha256sum "$work/big.bin" | cut -d' ' -f1)"

read -r port pasv < <(bench_free_ports 2)
cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
pam_service_name=vsftpd
secure_chroot_dir=$work/empty
pasv_enable=YES
pasv_min_port=$pasv
pasv_max_port=$((pasv + 20))
pasv_address=127.0.0.1
seccomp_sandbox=NO
xferlog_enable=NO
isolate=NO
isolate_network=NO
CONF
vsftpd "$work/vsftpd.conf" &
vsftpd_pid=$!
wait_for_port "$port"

remote="$work/home/big.bin"
tools=(truvane)
# The folder from the server's top ("%2F"): a folder without the mark starts at the login folder.
bench_job truvane "$expected" "$remote" -- "$bench" "$work/big.bin" "ftp://127.0.0.1:$port" "$user" "$password" "%2F$work/home"
if command -v curl >/dev/null 2>&1; then
  bench_job "curl -T" "$expected" "$remote" -- curl -s -T "$work/big.bin" "ftp://$user:$password@127.0.0.1:$port/big.bin"
  tools+=("curl -T")
else
  echo "curl not installed: left out" >&2
fi
if command -v lftp >/dev/null 2>&1; then
  bench_job "lftp put" "$expected" "$remote" -- lftp -u "$user,$password" -e "set ftp:ssl-allow no; put -O . $work/big.bin; quit" "127.0.0.1:$port"
  tools+=("lftp put")
else
  echo "lftp not installed: left out" >&2
fi
# WebDAV: a PUT of the whole file to lighttpd's mod_webdav. Its system CPU beside curl's is
# what says whether the body goes out without a hand-over between threads per chunk.
dav_tools=()
if command -v lighttpd >/dev/null 2>&1; then
  read -r dav_port < <(bench_free_ports 1)
  mkdir -p "$work/www/dav" "$work/dav-tmp"
  cat > "$work/lighttpd.conf" <<CONF
server.modules = ("mod_webdav")
server.bind = "127.0.0.1"
server.port = $dav_port
server.document-root = "$work/www"
server.errorlog = "$work/lighttpd-error.log"
server.upload-dirs = ("$work/dav-tmp")
server.max-request-size = 0
mimetype.assign = ("" => "application/octet-stream")
\$HTTP["url"] =~ "^/dav(\$|/)" {
  webdav.activate = "enable"
  webdav.is-readonly = "disable"
}
CONF
  lighttpd -D -f "$work/lighttpd.conf" &
  lighttpd_pid=$!
  wait_for_port "$dav_port"
  dav_remote="$work/www/dav/big.bin"
  bench_job "truvane WebDAV" "$expected" "$dav_remote" -- "$bench" "$work/big.bin" "http://127.0.0.1:$dav_port" "" "" "/dav"
  dav_tools+=("truvane WebDAV")
  if command -v curl >/dev/null 2>&1; then
    bench_job "curl -T WebDAV" "$expected" "$dav_remote" -- curl -s -f -T "$work/big.bin" "http://127.0.0.1:$dav_port/dav/big.bin"
    dav_tools+=("curl -T WebDAV")
  fi
else
  echo "lighttpd not installed: WebDAV left out" >&2
fi

bench_rounds "$runs"
echo
echo "Median of $runs interleaved rounds (fastest-slowest in brackets), $size_mb MB to vsftpd and lighttpd (WebDAV) on 127.0.0.1; every copy checked. $(nproc) cores."
echo
echo "| tool | wall, user CPU, peak memory |"
echo "|---|---|"
failed=0
for t in "${tools[@]}" "${dav_tools[@]}"; do
  cell="$(bench_time_cell "$t")"
  echo "| $t | $cell |"
  bench_figures "$t"
  [ -z "$fig_error" ] || failed=1
done
if [ ${#dav_tools[@]} -eq 2 ]; then
  bench_figures "truvane WebDAV"
  truvane_sys="$fig_sys"
  bench_figures "curl -T WebDAV"
  if [ -n "$truvane_sys" ] && [ -n "$fig_sys" ]; then
    echo
    echo "WebDAV system CPU: truvane $truvane_sys s, curl $fig_sys s ($(awk -v t="$truvane_sys" -v c="$fig_sys" 'BEGIN { printf "%.2f", (c > 0 ? t / c : 0) }') times curl's)"
  fi
fi
exit "$failed"
