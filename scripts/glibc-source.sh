#!/usr/bin/env bash
# Puts the exact source of the GNU C Library that a Debian root's PACKAGE
# holds (the libc.a a tarball's static program is linked from) into DEST:
# Debian's source packages of it, each's .dsc and the files the .dsc
# names, each checked against the .dsc's SHA-256 sums. For libc6-dev that
# is glibc of its own version; for a cross toolchain's libc6-dev-<arch>-cross
# it is the glibc its Built-Using names and the cross-toolchain-base that
# built it from there. They are fetched once into CACHE and kept there.
# Prints the names of the files, one a line. Fails when NOTICES does not
# name each version and every file, so that what the release says of its C
# library stays what it ships.
#
# Usage: scripts/glibc-source.sh ROOT PACKAGE CACHE DEST NOTICES
# The archive is $SAGELOT_DEBIAN_MIRROR, by default http://deb.debian.org/debian,
# the one scripts/debian11-root.sh makes the roots from.
set -euo pipefail
usage="usage: glibc-source.sh ROOT PACKAGE CACHE DEST NOTICES"
root=${1:?$usage}
package=${2:?$usage}
cache=${3:?$usage}
dest=${4:?$usage}
notices=${5:?$usage}
mirror=${SAGELOT_DEBIAN_MIRROR:-http://deb.debian.org/debian}

# The source packages, as the root's dpkg database has them: "glibc
# 2.31-13+deb11u11" for libc6-dev; "glibc 2.31-9" (from its Built-Using)
# and "cross-toolchain-base 53" for libc6-dev-arm64-cross.
fields=$(dpkg-query --admindir="$root/var/lib/dpkg" -W \
  -f '${source:Package} ${source:Version}\n${Built-Using}\n' "$package" 2>/dev/null) || {
  echo "glibc-source.sh: $package is not installed in $root" >&2
  exit 1
}
sources=$(printf '%s\n' "$fields" | sed -n '1p' | grep -v '^glibc ' || true)
used=$(printf '%s\n' "$fields" | sed -n '2p' | tr ',' '\n' |
  sed -n 's/^ *glibc (= \([^)]*\)).*/glibc \1/p')
if [ "$(printf '%s\n' "$fields" | sed -n '1s/ .*//p')" = glibc ]; then
  used=$(printf '%s\n' "$fields" | sed -n '1p')
fi
[ -n "$used" ] || {
  echo "glibc-source.sh: $package in $root names no glibc it is built from" >&2
  exit 1
}

mkdir -p "$cache" "$dest"
# Releases made at once share the cache: one fetches, the others wait.
exec 9>"$cache.lock"
flock 9
python3 - "$mirror" "$cache" "$dest" "$notices" $used $sources <<'PY'
import hashlib, os, re, shutil, sys, urllib.request

mirror, cache, dest, notices = sys.argv[1:5]
packages = list(zip(sys.argv[5::2], sys.argv[6::2]))


def fetch(pool, name, source, version):
    """The file from the cache, fetched into it first if it is not there;
    written beside its place and renamed, so a cut transfer is never
    taken for the file."""
    path = os.path.join(cache, name)
    if not os.path.isfile(path):
        part = path + ".part"
        try:
            with urllib.request.urlopen(f"{pool}/{name}", timeout=120) as r, \
                    open(part, "wb") as f:
                shutil.copyfileobj(r, f)
        except OSError as e:
            sys.exit(f"glibc-source.sh: cannot fetch {pool}/{name}: {e} (Debian "
                     f"keeps every version at https://snapshot.debian.org/"
                     f"package/{source}/{version}/)")
        os.replace(part, path)
    return path


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


with open(notices, encoding="utf-8") as f:
    said = f.read()
names = []
for source, version in packages:
    prefix = source[:4] if source.startswith("lib") else source[0]
    pool = f"{mirror.rstrip('/')}/pool/main/{prefix}/{source}"
    dsc_name = f"{source}_{version.split(':')[-1]}.dsc"
    dsc = fetch(pool, dsc_name, source, version)
    with open(dsc, encoding="utf-8") as f:
        text = f.read()
    if not re.search(rf"(?m)^Version: {re.escape(version)}$", text):
        sys.exit(f"glibc-source.sh: {dsc_name} is not of {source} {version}")
    block = re.search(r"(?m)^Checksums-Sha256:\n((?: .*\n)+)", text)
    if not block:
        sys.exit(f"glibc-source.sh: {dsc_name} lists no SHA-256 sums")
    files = [line.split() for line in block[1].splitlines()]
    for digest, _, name in files:
        path = fetch(pool, name, source, version)
        if sha256(path) != digest:
            os.remove(path)
            sys.exit(f"glibc-source.sh: {name} is not the file {dsc_name} "
                     "names (removed from the cache; run again)")
    these = [dsc_name] + [name for _, _, name in files]
    missing = [n for n in [f"{source} {version}"] + these if n not in said]
    if missing:
        sys.exit(f"glibc-source.sh: {notices} does not name "
                 f"{', '.join(missing)}: the static program's C library "
                 f"is built from {source} {version}")
    names += [n for n in these if n not in names]
for name in names:
    shutil.copyfile(os.path.join(cache, name), os.path.join(dest, name))
    print(name)
PY
