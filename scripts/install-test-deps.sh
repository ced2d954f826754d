#!/usr/bin/env bash
# Installs everything the test suite needs from Debian's archive. Safe to run again.
set -euo pipefail

pkgs=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libxft-dev libfontconfig-dev fonts-dejavu-core
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  xvfb xdotool x11-utils x11-xserver-utils strace imagemagick
  evilwm
  libgtk-3-0 weston dbus dbus-x11 at-spi2-core python3-pyatspi
  python3 file
  hyperfine fortune-mod time
  googletest g++-mingw-w64-i686-posix locales
  nsis lintian mandoc man-db dpkg-dev zip git
  osslsigncode openssl
  g++-aarch64-linux-gnu qemu-user-static
  rpm rpmlint cpio
  mmdebstrap gpgv desktop-file-utils appstream appstream-util reuse
  librsvg2-bin icoutils libglib2.0-bin libfribidi-dev
  devscripts
)

missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing+=(wine32:i386)
fi
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
