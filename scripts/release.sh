#!/usr/bin/env bash
# Builds the release packages of the source tree this script lies in, in
# clean build folders of their own (only what is packaged, no tests), and
# puts them with their SHA-256 sums into OUT:
#   Sagelot32-<version>-win32.zip, Sagelot32-<version>-setup.exe,
#   Sagelot32-<version>-linux-x86_64.tar.gz, sagelot32_<version>_amd64.deb,
#   sagelot32-<version>-1.x86_64.rpm,
#   Sagelot32-<version>-linux-aarch64.tar.gz, sagelot32_<version>_arm64.deb,
#   sagelot32-<version>-1.aarch64.rpm,
#   Sagelot32-<version>.tar.gz (the source they are built from), and the
#   source of the C library the tarballs' programs carry (glibc_*.dsc and
#   the files it names)
# Two runs on one commit give the same bytes. OUT gets them only once all
# are made and summed, each renamed over a file of the same name; nothing
# else in OUT is touched (an older release, a file of the user's).
#
# The Linux programs are built against Debian 11's C library (glibc 2.31),
# in roots made once with mmdebstrap (scripts/debian11-root.sh) and kept in
# $SAGELOT_ROOTS (by default build/debian11 in the source tree), so that
# they run on glibc 2.31 and later whatever this machine has.
#
# Usage: scripts/release.sh [OUT [WORK]]   (defaults: out/release, a
# temporary folder that is removed afterwards)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$src/out/release}" && cd "${1:-$src/out/release}" && pwd)
if [ -n "${2:-}" ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d)
  temporary_work=1
  trap 'rm -rf "$work"' EXIT
fi

# The release's time, from the commit unless the caller gives one. CMake
# takes it when it configures and hands it to CPack; the compilers and
# linkers do not see it, since the mingw linker would write it into the
# Windows files as their time stamp, where there is to be none.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || true)}
unset SOURCE_DATE_EPOCH
# Each step's output goes to a log in WORK; a step that fails shows the
# end of its log and its command line, not only its status.
quiet() {
  local log=$work/step.log
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 -- "$log" >&2
    echo "release.sh: failed: $*" >&2
    exit 1
  fi
}
configure() {
  SOURCE_DATE_EPOCH=$epoch quiet cmake "$@" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSAGELOT_TESTS=OFF -DSAGELOT_BENCH=OFF
}
# With a maintainer's certificate in the environment (see scripts/sign.sh)
# the Windows files are signed: the program in the zip and in the
# installer, the installer and its uninstaller.
sign=()
if [ -n "${SAGELOT_SIGN_CERT:-}${SAGELOT_SIGN_PKCS12:-}" ]; then
  sign=(-DSAGELOT_SIGN_SCRIPT="$src/scripts/sign.sh")
  echo "signing the Windows files" >&2
fi
configure -S "$src" -B "$work/win32" \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" "${sign[@]}"
quiet cmake --build "$work/win32"
roots=${SAGELOT_ROOTS:-$src/build/debian11}
for arch in amd64 arm64; do
  bash "$src/scripts/debian11-root.sh" "sysroot-$arch" "$roots/sysroot-$arch" \
    >/dev/null
done
configure -S "$src" -B "$work/linux" \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/sysroot.cmake" \
  -DSAGELOT_SYSROOT="$roots/sysroot-amd64"
quiet cmake --build "$work/linux"
# The arm64 program, cross-built; and the RPMs, which need rpmbuild.
configure -S "$src" -B "$work/arm64" \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux-gnu.cmake" \
  -DSAGELOT_SYSROOT="$roots/sysroot-arm64"
quiet cmake --build "$work/arm64"
# No program may want more of the C library than Debian 11's.
for program in "$work"/linux/bin/sagelot32 "$work"/linux/bin/sagelot32-box \
    "$work"/arm64/bin/sagelot32 "$work"/arm64/bin/sagelot32-box; do
  newer=$(objdump -T "$program" | grep -o 'GLIBC_[0-9.]*' | sort -uV |
    awk -F'[_.]' '$2 > 2 || ($2 == 2 && $3 > 31)' | tr '\n' ' ')
  if [ -n "$newer" ]; then
    echo "$program needs a C library newer than glibc 2.31: $newer" >&2
    exit 1
  fi
done
for build in linux arm64; do
  if ! grep -q '^set(CPACK_GENERATOR ".*RPM' "$work/$build/CPackConfig.cmake"; then
    echo "rpmbuild is missing: no RPM can be made (Debian package rpm)" >&2
    exit 1
  fi
done

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "$work/win32/CPackConfig.cmake")
[ -n "$version" ] || { echo "no version in $work/win32/CPackConfig.cmake" >&2; exit 1; }
# Each build's packages folder is this script's own, and made afresh: a
# WORK used before ships only what this run makes.
for build in win32 linux arm64; do
  rm -rf "$work/$build/packages"
  quiet cpack --config "$work/$build/CPackConfig.cmake" -B "$work/$build/packages"
done
made=("win32/packages/Sagelot32-$version-win32.zip"
      "win32/Sagelot32-$version-setup.exe"
      "linux/packages/Sagelot32-$version-linux-x86_64.tar.gz"
      "linux/packages/sagelot32_${version}_amd64.deb"
      "linux/packages/sagelot32-$version-1.x86_64.rpm"
      "arm64/packages/Sagelot32-$version-linux-aarch64.tar.gz"
      "arm64/packages/sagelot32_${version}_arm64.deb"
      "arm64/packages/sagelot32-$version-1.aarch64.rpm")

# Everything is made and summed in a folder of this run's own beside OUT's
# files, and only then renamed into OUT, each over its namesake: nothing
# else in OUT is touched, and a failure leaves OUT as it was.
stage=$(mktemp -d "$out/.release-XXXXXX")
trap 'rm -rf "$stage"; [ -z "${temporary_work:-}" ] || rm -rf "$work"' EXIT
names=()
for package in "${made[@]}"; do
  cp "$work/$package" "$stage/"
  names+=("$(basename "$package")")
done

# The source archive: the files git knows of (or would: untracked ones that
# it does not ignore), as they are in the tree the packages were built
# from, in one folder Sagelot32-<version>, sorted, with the release's time,
# root as owner and modes 0755/0644.
top=Sagelot32-$version
mkdir "$stage/source" "$stage/source/$top"
if git -C "$src" rev-parse --show-toplevel 2>/dev/null | grep -qxF "$src"; then
  if [ -n "$(git -C "$src" --no-optional-locks status --porcelain --untracked-files=no)" ]; then
    echo "release.sh: the tree has changes not committed: this release is not" \
      "that of a commit" >&2
  fi
  git -C "$src" ls-files -z -co --exclude-standard |
    (cd "$src" && xargs -0 -r sh -c 'for f; do [ -f "$f" ] && printf "%s\0" "$f"; done' sh) |
    tar -C "$src" --null -T - -cf - | tar -C "$stage/source/$top" -xf -
else
  tar -C "$src" --exclude=./build --exclude=./out --exclude=./.git \
    --exclude=__pycache__ -cf - . | tar -C "$stage/source/$top" -xf -
fi
tar --sort=name --format=gnu --mtime="@$epoch" --owner=0 --group=0 \
  --numeric-owner --mode=u=rwX,go=rX -C "$stage/source" -cf - "$top" |
  gzip -9n > "$stage/$top.tar.gz"
rm -rf "$stage/source"
names+=("$top.tar.gz")

# The exact source of the GNU C Library that the tarballs' static programs
# are linked from, as its licence asks, beside the packages and in their
# sums: Debian's source package of the roots' version, fetched once into
# the roots' folder (scripts/glibc-source.sh, which also holds NOTICES to
# naming it).
libc_source=()
for arch in amd64 arm64; do
  files=$(bash "$src/scripts/glibc-source.sh" "$roots/sysroot-$arch" \
    "$roots/glibc-source" "$stage" "$src/packaging/NOTICES") || exit 1
  for f in $files; do
    [[ " ${libc_source[*]} " == *" $f "* ]] || libc_source+=("$f")
  done
done

(cd "$stage" && sha256sum "${names[@]}" "${libc_source[@]}" > SHA256SUMS)
for name in "${names[@]}" "${libc_source[@]}" SHA256SUMS; do
  mv -f "$stage/$name" "$out/$name"
done
rmdir "$stage"
cd "$out"
cat SHA256SUMS

# The sizes, for the README's table: each package, and what it holds
# unpacked or installed, in KiB.
kib() { echo $(( ($1 + 512) / 1024 )); }
zip_unpacked=$(python3 -c 'import sys, zipfile
print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))' \
  "Sagelot32-$version-win32.zip")
tar_unpacked() {
  tar -tvzf "$1" | awk '$1 !~ /^[dl]/ {s += $3} END {print s}'
}
echo
echo "| package | size | unpacked |"
echo "|---|---:|---:|"
for f in "${names[@]}"; do
  case $f in
    *.zip) held="$(kib "$zip_unpacked") KiB" ;;
    *.tar.gz) held="$(kib "$(tar_unpacked "$f")") KiB" ;;
    *.deb) held="$(dpkg-deb -f "$f" Installed-Size) KiB installed" ;;
    *.rpm) held="$(kib "$(rpm -qp --qf '%{SIZE}' "$f" 2>/dev/null)") KiB installed" ;;
    *) held="" ;;
  esac
  echo "| \`$f\` | $(kib "$(stat -c %s "$f")") KiB | $held |"
done
