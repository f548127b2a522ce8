#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# it asks apt only for what is missing, and runs apt-get update once per call at most.
set -euo pipefail

packages=(
  # build
  cmake ninja-build ccache pkg-config g++ git
  libssl-dev zlib1g-dev libicu-dev libpugixml-dev uuid-dev libsecret-1-dev libglib2.0-dev libavahi-client-dev
  qt6-base-dev fonts-dejavu-core
  # the kind texts of file types (the remote lists' Kind column)
  shared-mime-info
  libgtest-dev libgmock-dev
  # the browser extension's native-messaging host reads JSON
  libjsoncpp-dev
  # the format check (scripts/check_format.sh)
  clang-format
  # the static checks on the files a change touches (scripts/check_tidy.sh)
  clang-tidy
  # test servers and tools
  nginx-light tinyproxy openssl python3 curl
  # an HTTP proxy that fetches ftp URLs (the FTP proxy of ftp_proxy); the tests start their own
  squid
  # WebDAV (the remote browser and uploads): lighttpd with its WebDAV and TLS modules
  lighttpd lighttpd-mod-webdav lighttpd-mod-openssl
  # GNU time: the benchmark scripts' figures (their smoke run is a test)
  time
  # FTP and explicit FTPS (conflicts with pure-ftpd: never install both)
  vsftpd passwd
  # pyftpdlib, the FTP server Python tools and small devices embed (its TLS needs python3-openssl)
  python3-pyftpdlib python3-openssl
  # a private Secret Service for the keychain tests (dbus-daemon, gnome-keyring), and a scripted one that never
  # answers (python3-dbus)
  dbus gnome-keyring python3-dbus
  # zeroconf discovery between two network namespaces (avahi-daemon on a private system bus; iproute2 for the veth pair)
  avahi-daemon iproute2
  # a virtual X display, Qt's X11 platform and a screen dump (xwd), for the tests that run the program's window
  # (libx11-dev and libxtst6: the tests read the screen and press keys as a user would through their own
  # connection; xclip: a test puts text on the clipboard)
  xvfb x11-utils x11-apps qt6-qpa-plugins libx11-dev libxtst6 xclip
  # a window manager and a tray on that display, for where the window opens and the tray icon; a second window
  # manager (xfwm4) that hands the keyboard on and places frames its own way
  openbox trayer xfwm4
  # a real browser for the hand-off test (headless Chromium loads the extension itself)
  chromium
  # the same hand-off in Firefox (headless, driven over WebDriver BiDi, which installs the extension)
  firefox-esr
  # node, for the tests of the browser extension's own rules
  nodejs
  # a clock moved on for one process (the browser hand-off's repeat window)
  libfaketime
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # squid's package starts its service (port 3128) where services start: the tests run
  # their own squid, so the installed one is stopped and kept from starting at boot.
  if [[ " ${missing[*]} " == *" squid "* ]]; then
    if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
      $sudo systemctl disable --now squid >/dev/null 2>&1 || true
    elif [ -x /etc/init.d/squid ]; then
      $sudo /etc/init.d/squid stop >/dev/null 2>&1 || true
      $sudo update-rc.d squid disable >/dev/null 2>&1 || true
    fi
  fi
fi
