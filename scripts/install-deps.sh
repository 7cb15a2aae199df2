#!/usr/bin/env bash
# Installs every Debian package the suite builds, tests and runs with.
# Idempotent: quiet and quick when everything is already present.
set -euo pipefail

# What the installed program needs at run time: the Debian package built from the
# install (packaging/CMakeLists.txt) depends on exactly these.
runtime_packages=(
  libc6 libgcc-s1 libstdc++6 libboost-regex1.74.0 libboost-thread1.74.0 libcrypto++8
  libcurl4 libfontconfig1 libglib2.0-0 libgmime-3.0-0 libgsoap-2.8.124 libjpeg62-turbo
  libmimalloc2.0 libminizip1 libpng16-16 libqt6core6 libqt6gui6 libqt6widgets6
  libsqlite3-0 libssl3 libtinyxml2.6.2v5 libxerces-c3.2
  # reads the Exchange answers as a stream, at two to three times the pace of the
  # other stream readers Debian has (Xerces, expat)
  libxml2
  # expands the calendar rules an entry cannot hold
  libical3
  xdg-utils fonts-dejavu-core fonts-noto-core fonts-noto-cjk
)

packages=(
  "${runtime_packages[@]}"
  # the Debian package of the install is built by CPack and checked with dpkg
  dpkg-dev desktop-file-utils
  # toolchain
  build-essential cmake ninja-build lld clang-format pkg-config ccache
  # the linker the build prefers: it links the executables in about half lld's time
  mold
  # the compiler the build prefers: a clean build in about a quarter fewer CPU-seconds
  # than with g++, which stays the fallback (scripts/build.sh); and its sanitizers' run time
  clang-16 libclang-rt-16-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the well-formedness check of the Exchange request texts
  libxml2-utils
  # locale sources: the formatter test builds a decimal-comma locale with localedef
  locales
  # the peer the HTTP download benchmark is measured against
  curl
  # the peer the backup benchmark is measured against
  rsync
  # the walking benchmarks take find's peak memory with it
  time
  # the peer the live backup's change storm benchmark is measured against
  inotify-tools
  # the Python email test corpus the mail decoder is checked against, and the
  # MIME parser its benchmark is measured against
  libpython3.11-testsuite libgmime-3.0-dev
  # the POP3 server the mail client is tested against (started by the tests)
  dovecot-pop3d
  # the SMTP server the mail client sends through (started by the tests)
  python3-aiosmtpd
  # the DNS server that answers the mail-exchanger lookups of direct delivery
  dnsmasq-base
  # the iCalendar library that checks what the calendar reader and writer do,
  # and the sample calendars other programs wrote
  libical-dev python3-icalendar
  # the allocator linked into every executable (cmake/Allocator.cmake)
  libmimalloc-dev
  # libraries the suite calls
  libsqlite3-dev sqlite3 libssl-dev openssl libcurl4-openssl-dev
  zlib1g-dev libminizip-dev libjpeg-dev libjpeg-turbo-progs libpng-dev
  libxerces-c-dev libxml2-dev libtinyxml-dev gsoap libgsoap-dev libcrypto++-dev
  libboost-dev libboost-thread-dev libboost-filesystem-dev libboost-system-dev
  libboost-iostreams-dev libboost-regex-dev libboost-date-time-dev
  libboost-serialization-dev libboost-program-options-dev
  # build-time generators
  python3
  # run time: the shell helpers open files and folders with xdg-open
  xdg-utils
  # window layer backend and the fonts that cover all nineteen languages
  qt6-base-dev libgl-dev
  # the installed font families, for the font of each language
  libfontconfig-dev
  fonts-dejavu-core fonts-noto-core fonts-noto-cjk
  # a real X display for a person's check of the presenter (tessaro_render_dialog --screen)
  xvfb xauth
  # the scripted session that clicks through the main window under Xvfb
  xdotool
  # the window manager the sessions run under (frames, minimise and restore, stacking,
  # resizing and maximising), the X library the session harness reads the screen
  # through, and xprop to read the size hints a window gives it
  openbox libx11-dev x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
