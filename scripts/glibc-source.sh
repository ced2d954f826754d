#!/usr/bin/env bash
# Puts the exact source of the GNU C Library that a Debian root holds (the
# one the tarball's static program is linked from) into DEST: Debian's
# source package of the root's version, its .dsc and the files the .dsc
# names, each checked against the .dsc's SHA-256 sums. They are fetched
# once into CACHE and kept there. Prints the names of the files, one a
# line. Fails when NOTICES does not name that version and every file, so
# that what the release says of its C library stays what it ships.
#
# Usage: scripts/glibc-source.sh ROOT CACHE DEST NOTICES
# The archive is $SAGELOT_DEBIAN_MIRROR, by default http://deb.debian.org/debian,
# the one scripts/debian11-root.sh makes the roots from.
set -euo pipefail
root=${1:?usage: glibc-source.sh ROOT CACHE DEST NOTICES}
cache=${2:?usage: glibc-source.sh ROOT CACHE DEST NOTICES}
dest=${3:?usage: glibc-source.sh ROOT CACHE DEST NOTICES}
notices=${4:?usage: glibc-source.sh ROOT CACHE DEST NOTICES}
mirror=${SAGELOT_DEBIAN_MIRROR:-http://deb.debian.org/debian}

# The version of the package that brings libc.a, as its changelog's top
# entry gives it: "glibc (2.31-13+deb11u11) bullseye; urgency=medium".
changelog=$root/usr/share/doc/libc6-dev/changelog.Debian.gz
[ -f "$changelog" ] || { echo "glibc-source.sh: no $changelog" >&2; exit 1; }
version=$(gzip -dc "$changelog" | sed -n '1s/^glibc (\([^)]*\)).*/\1/p')
[ -n "$version" ] || { echo "glibc-source.sh: no version in $changelog" >&2; exit 1; }

mkdir -p "$cache" "$dest"
# Releases made at once share the cache: one fetches, the others wait.
exec 9>"$cache.lock"
flock 9
python3 - "$mirror" "$version" "$cache" "$dest" "$notices" <<'PY'
import hashlib, os, re, shutil, sys, urllib.request

mirror, version, cache, dest, notices = sys.argv[1:]
pool = f"{mirror.rstrip('/')}/pool/main/g/glibc"
dsc_name = f"glibc_{version.split(':')[-1]}.dsc"


def fetch(name):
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
                     f"package/glibc/{version}/)")
        os.replace(part, path)
    return path


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


dsc = fetch(dsc_name)
with open(dsc, encoding="utf-8") as f:
    text = f.read()
if not re.search(rf"(?m)^Version: {re.escape(version)}$", text):
    sys.exit(f"glibc-source.sh: {dsc_name} is not of glibc {version}")
block = re.search(r"(?m)^Checksums-Sha256:\n((?: .*\n)+)", text)
if not block:
    sys.exit(f"glibc-source.sh: {dsc_name} lists no SHA-256 sums")
files = [line.split() for line in block[1].splitlines()]
for digest, _, name in files:
    path = fetch(name)
    if sha256(path) != digest:
        os.remove(path)
        sys.exit(f"glibc-source.sh: {name} is not the file {dsc_name} names "
                 "(removed from the cache; run again)")
names = [dsc_name] + [name for _, _, name in files]
with open(notices, encoding="utf-8") as f:
    said = f.read()
missing = [n for n in [version] + names if n not in said]
if missing:
    sys.exit(f"glibc-source.sh: {notices} does not name {', '.join(missing)}: "
             f"the static program links glibc {version}")
for name in names:
    shutil.copyfile(os.path.join(cache, name), os.path.join(dest, name))
    print(name)
PY
