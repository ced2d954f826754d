#!/usr/bin/env bash
# Makes a Debian 11 ("bullseye") root with mmdebstrap, once: a second call
# with the same recipe finds it made and says where it is. Calls at once
# wait for each other.
#
# Usage: scripts/debian11-root.sh KIND DIR
#   KIND build: the system the release's Linux programs are built in
#        (scripts/release.sh runs the builds there, chrooted): Debian 11's
#        GCC 10 and its arm64 cross compiler, with their C library
#        (glibc 2.31), libstdc++ and libgcc; CMake, Ninja, Python 3 and
#        the X11, Xft, FreeType and FriBidi headers, and rsvg-convert for
#        the icons
#   KIND system: a minimal system (minbase) with the libraries the own X
#        box needs, libx11-6 and libxft2, to install the packages into; it
#        keeps apt's package lists, and the package list of its essential
#        part alone in var/lib/dpkg/status.essential
# The archive is $SAGELOT_DEBIAN_MIRROR, by default http://deb.debian.org/debian;
# once bullseye has left it, Debian's archive of old releases or a snapshot
# of the archive will do. A root is made again when its recipe (the mirror
# among it) changes.
set -euo pipefail
kind=${1:?usage: debian11-root.sh KIND DIR}
dir=${2:?usage: debian11-root.sh KIND DIR}
mirror=${SAGELOT_DEBIAN_MIRROR:-http://deb.debian.org/debian}
case $kind in
  build)
    args=(--variant=minbase
          --include=g++,g++-aarch64-linux-gnu,cmake,ninja-build,python3,libx11-dev,libxft-dev,libfreetype-dev,libfribidi-dev,librsvg2-bin) ;;
  system)
    args=(--variant=minbase --include=libx11-6,libxft2
          --skip=cleanup/apt/lists
          --essential-hook='cp "$1"/var/lib/dpkg/status "$1"/var/lib/dpkg/status.essential') ;;
  *) echo "debian11-root.sh: no such kind of root: $kind" >&2; exit 2 ;;
esac
recipe="bullseye $mirror ${args[*]}"
command -v mmdebstrap >/dev/null || {
  echo "debian11-root.sh: mmdebstrap is missing (Debian package mmdebstrap)" >&2
  exit 1
}
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9
if [ -f "$dir/.recipe" ] && [ "$(cat "$dir/.recipe")" = "$recipe" ]; then
  echo "$dir"
  exit 0
fi
if [ -e "$dir" ] && [ ! -f "$dir/.recipe" ]; then
  echo "debian11-root.sh: $dir is there and is no root of ours" >&2
  exit 1
fi
# Made beside it and renamed into place: a root cut short is never taken
# for a made one.
new="$dir.new"
rm -rf "$new"
mmdebstrap --quiet "${args[@]}" bullseye "$new" "$mirror" >&2
printf '%s\n' "$recipe" > "$new/.recipe"
rm -rf "$dir"
mv "$new" "$dir"
echo "$dir"
