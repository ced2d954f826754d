#!/usr/bin/env bash
# Makes a Debian 11 ("bullseye") root with mmdebstrap, once: a second call
# with the same recipe finds it made and says where it is. Calls at once
# wait for each other.
#
# Usage: scripts/debian11-root.sh KIND DIR
#   KIND sysroot-amd64, sysroot-arm64: the C library and the X headers the
#        release's Linux programs are built against (glibc 2.31), unpacked
#        only (cmake/sysroot.cmake uses it)
#   KIND system: a minimal system (minbase) with the libraries the own X
#        box needs, libx11-6 and libxft2, to install the packages into; it
#        keeps apt's package lists, and the package list of its essential
#        part alone in var/lib/dpkg/status.essential
# The archive is $SAGELOT_DEBIAN_MIRROR, by default http://deb.debian.org/debian.
set -euo pipefail
kind=${1:?usage: debian11-root.sh KIND DIR}
dir=${2:?usage: debian11-root.sh KIND DIR}
mirror=${SAGELOT_DEBIAN_MIRROR:-http://deb.debian.org/debian}
case $kind in
  sysroot-amd64|sysroot-arm64)
    args=(--variant=extract --architectures="${kind#sysroot-}"
          --include=libc6-dev,libx11-dev,libxft-dev) ;;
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
if [ "$kind" != system ]; then
  # The compiler and linker look through links inside the root: absolute
  # ones would lead out of it, into this machine's libraries.
  python3 - "$new" <<'PY'
import os, sys
root = sys.argv[1]
for folder, dirs, files in os.walk(root):
    for name in dirs + files:
        path = os.path.join(folder, name)
        target = os.readlink(path) if os.path.islink(path) else ""
        if target.startswith("/"):
            inside = "/" + os.path.relpath(folder, root)
            os.remove(path)
            os.symlink(os.path.relpath(target, inside), path)
PY
fi
printf '%s\n' "$recipe" > "$new/.recipe"
rm -rf "$dir"
mv "$new" "$dir"
echo "$dir"
