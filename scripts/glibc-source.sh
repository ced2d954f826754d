#!/usr/bin/env bash
# Puts the exact source of the GNU C Library that a Debian root's PACKAGE
# holds (the libc.a a tarball's static program is linked from) into DEST:
# Debian's source packages of it, every file of each as the archive's
# signed index (dists/bullseye/InRelease, checked with the keys the root's
# apt trusts, and the main/source/Sources.xz it sums) lists it, each
# checked against the index's SHA-256 sum. For libc6-dev that is glibc of
# its own version; for a cross toolchain's libc6-dev-<arch>-cross it is the
# glibc its Built-Using names and the cross-toolchain-base that built it
# from there. The archive no longer serves some old versions' files: one
# it answers 404 for is not made up but named, with its size and sum, in
# DEST/Sagelot32-VERSION-glibc-source-ARCH.txt, which says where Debian
# keeps it. A file that comes with another sum fails. The files are
# fetched once into CACHE and kept there. Prints the names of the files
# put into DEST, one a line. Fails when NOTICES does not name each version
# and every file of it (and the list's name, written with <version>, when
# there is one), so that what the release says of its C library stays
# what it ships.
#
# Usage: scripts/glibc-source.sh ROOT PACKAGE CACHE DEST NOTICES VERSION ARCH
# The archive is $SAGELOT_DEBIAN_MIRROR, by default http://deb.debian.org/debian,
# the one scripts/debian11-root.sh makes the roots from.
set -euo pipefail
usage="usage: glibc-source.sh ROOT PACKAGE CACHE DEST NOTICES VERSION ARCH"
root=${1:?$usage}
package=${2:?$usage}
cache=${3:?$usage}
dest=${4:?$usage}
notices=${5:?$usage}
release=${6:?$usage}
arch=${7:?$usage}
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
python3 - "$mirror" "$root" "$cache" "$dest" "$notices" "$release" "$arch" \
  $used $sources <<'PY'
import glob, hashlib, lzma, os, re, shutil, subprocess, sys, urllib.error
import urllib.request

mirror, root, cache, dest, notices, release, arch = sys.argv[1:8]
packages = list(zip(sys.argv[8::2], sys.argv[9::2]))
mirror = mirror.rstrip("/")
suite = "bullseye"


def fail(message):
    sys.exit(f"glibc-source.sh: {message}")


def fetch(url, name):
    """The file from the cache, fetched into it first if it is not there;
    written beside its place and renamed, so a cut transfer is never
    taken for the file. None when the archive answers that it has no such
    file."""
    path = os.path.join(cache, name)
    if not os.path.isfile(path):
        part = path + ".part"
        try:
            with urllib.request.urlopen(url, timeout=120) as r, \
                    open(part, "wb") as f:
                shutil.copyfileobj(r, f)
        except urllib.error.HTTPError as e:
            if e.code == 404:
                return None
            fail(f"cannot fetch {url}: {e}")
        except OSError as e:
            fail(f"cannot fetch {url}: {e}")
        os.replace(part, path)
    return path


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def forget(*paths):
    for path in paths:
        if os.path.exists(path):
            os.remove(path)


# The index, as apt would take it: InRelease signed by a key the root's
# apt trusts, and the Sources.xz whose size and sum it gives.
release_url = f"{mirror}/dists/{suite}/InRelease"
inrelease = fetch(release_url, f"{suite}_InRelease")
if inrelease is None:
    fail(f"{release_url} is not there")
keyrings = sorted(glob.glob(os.path.join(root, "etc/apt/trusted.gpg.d/*.gpg")))
if os.path.isfile(os.path.join(root, "etc/apt/trusted.gpg")):
    keyrings.append(os.path.join(root, "etc/apt/trusted.gpg"))
if not keyrings:
    fail(f"{root} trusts no archive keys (etc/apt/trusted.gpg.d)")
try:
    p = subprocess.run(
        ["gpgv", "--status-fd", "2", "--output", "-",
         *[a for k in keyrings for a in ("--keyring", k)], inrelease],
        capture_output=True, timeout=120)
except OSError as e:
    fail(f"cannot run gpgv (Debian package gpgv): {e}")
status = p.stderr.decode(errors="replace")
if "[GNUPG:] VALIDSIG" not in status or "[GNUPG:] BADSIG" in status:
    forget(inrelease)
    fail(f"{release_url} bears no good signature of a key {root} trusts "
         f"(removed from the cache; run again):\n{status}")
signed = p.stdout.decode("utf-8")
if not re.search(rf"(?m)^Codename: {suite}$", signed):
    fail(f"{release_url} is not {suite}'s")
sums = re.search(r"(?m)^SHA256:\n((?: .*\n?)+)", signed)
entry = [line.split() for line in (sums[1] if sums else "").splitlines()]
entry = [e for e in entry if e[2:] == ["main/source/Sources.xz"]]
if not entry:
    fail(f"{release_url} sums no main/source/Sources.xz")
index_digest, index_size = entry[0][0], int(entry[0][1])
sources_url = f"{mirror}/dists/{suite}/main/source/Sources.xz"
sources_xz = fetch(sources_url, f"{suite}_main_Sources.xz")
if sources_xz is None:
    fail(f"{sources_url} is not there")
if os.path.getsize(sources_xz) != index_size or \
        sha256(sources_xz) != index_digest:
    forget(sources_xz, inrelease)
    fail(f"{sources_url} is not the file {release_url} sums (both removed "
         "from the cache; run again)")
with open(sources_xz, "rb") as f:
    stanzas = lzma.decompress(f.read()).decode("utf-8").split("\n\n")


def stanza(source, version):
    """Directory and [(sha256, size, name)] of the source package."""
    for text in stanzas:
        if re.search(rf"(?m)^Package: {re.escape(source)}$", text) and \
                re.search(rf"(?m)^Version: {re.escape(version)}$", text):
            directory = re.search(r"(?m)^Directory: (\S+)$", text)
            block = re.search(r"(?m)^Checksums-Sha256:\n((?: .*\n?)+)", text)
            if directory and block:
                return directory[1], [tuple(line.split()) for line
                                      in block[1].splitlines()]
    fail(f"{sources_url} lists no {source} {version} with its files")


with open(notices, encoding="utf-8") as f:
    said = f.read()
names, missing = [], []
for source, version in packages:
    directory, files = stanza(source, version)
    gone = []
    for digest, size, name in files:
        path = fetch(f"{mirror}/{directory}/{name}", name)
        if path is None:
            gone.append((name, size, digest))
            continue
        if sha256(path) != digest:
            forget(path)
            fail(f"{name} is not the file {sources_url} sums for {source} "
                 f"{version} (removed from the cache; run again)")
        if name not in names:
            names.append(name)
    if gone:
        missing.append((source, version, gone))
    unsaid = [n for n in [f"{source} {version}"] + [f[2] for f in files]
              if n not in said]
    if unsaid:
        fail(f"{notices} does not name {', '.join(unsaid)}: the static "
             f"program's C library is built from {source} {version}")

listed = f"Sagelot32-{release}-glibc-source-{arch}.txt"
named = f"Sagelot32-<version>-glibc-source-{arch}.txt"
if missing and named not in said:
    fail(f"{notices} does not name {named}, the list of what {mirror} "
         "does not serve of the static program's C library")
for name in names:
    shutil.copyfile(os.path.join(cache, name), os.path.join(dest, name))
    print(name)
if missing:
    lines = [
        f"Sagelot32 {release}: the GNU C Library's source for the static",
        f"program of the Linux tarball for Debian's {arch}",
        "",
        f"Debian's archive, {mirror},",
        f"lists the files below in {suite}'s signed index",
        f"(dists/{suite}/main/source/Sources.xz), but no longer",
        "serves them, so they are not beside this release. Debian keeps every",
        "version of every source package in its snapshot archive, at the",
        "address given for each; the files there are these, of the size and",
        "SHA-256 sum given here.",
    ]
    for source, version, gone in missing:
        lines += ["", f"{source} {version}:",
                  f"  https://snapshot.debian.org/package/{source}/{version}/"]
        lines += [f"  {name}  {size} bytes  SHA-256 {digest}"
                  for name, size, digest in gone]
    lines += ["", "The other files of these source packages are beside the",
              "release and in its SHA256SUMS:"]
    lines += [f"  {name}" for name in names]
    with open(os.path.join(dest, listed), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print(listed)
PY
