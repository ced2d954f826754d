#!/usr/bin/env bash
# Builds the release packages of the source tree this script lies in, in
# clean build folders of their own (only what is packaged, no tests), and
# puts them with their SHA-256 sums into OUT:
#   Sagelot32-<version>-win32.zip, Sagelot32-<version>-setup.exe,
#   Sagelot32-<version>-linux-x86_64.tar.gz, sagelot32_<version>_amd64.deb,
#   sagelot32-<version>-1.x86_64.rpm,
#   Sagelot32-<version>-linux-aarch64.tar.gz, sagelot32_<version>_arm64.deb,
#   sagelot32-<version>-1.aarch64.rpm,
#   Sagelot32-<version>.tar.gz (the source they are built from),
#   Sagelot32-<version>.buildinfo (what they were built with: each build
#   system's packages and versions, each build's compiler and flags), and
#   the source of the C library the tarballs' programs carry (the files of
#   Debian's source packages glibc and cross-toolchain-base that Debian's
#   archive still serves, and Sagelot32-<version>-glibc-source-<arch>.txt
#   naming those it does not)
# Two runs on one commit give the same bytes. OUT gets them only once all
# are made and summed, each renamed over a file of the same name; nothing
# else in OUT is touched (an older release, a file of the user's).
#
# The Linux programs are compiled and linked inside a Debian 11 system, by
# its own GCC 10 (and its arm64 cross compiler) against its own glibc 2.31,
# libstdc++ and libgcc, so that they run on glibc 2.31 and later whatever
# this machine has. The system is made once with mmdebstrap
# (scripts/debian11-root.sh, from $SAGELOT_DEBIAN_MIRROR) and kept in
# $SAGELOT_ROOTS (by default build/debian11 in the source tree); the builds
# run in it chrooted, in a mount namespace of their own, over a layer that
# is thrown away, with the source tree and WORK at their own paths. This
# machine packs what they built (CPack, dpkg, rpm) and builds the Windows
# files. Chrooting takes root.
#
# Usage: scripts/release.sh [OUT [WORK]]   (defaults: out/release, a
# temporary folder that is removed afterwards)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$src/out/release}" && cd "${1:-$src/out/release}" && pwd)
if [ -n "${2:-}" ]; then
  # Absolute: the builds see it at the same path in the build root.
  work=$(mkdir -p "$2" && cd "$2" && pwd)
else
  work=$(mktemp -d)
  temporary_work=1
  trap 'rm -rf "$work"' EXIT
fi

# The release's time, from the commit unless the caller gives one. CMake
# takes it when it configures and hands it to CPack; the compilers and
# linkers do not see it, since the mingw linker would write it into the
# Windows files as their time stamp, where there is to be none.
# Unpacked from a source archive, the archive's time (as the build reads it,
# cmake/release_time.cmake); git's only where the tree is the top of its
# own checkout, not someone else's repository it lies in.
epoch=${SOURCE_DATE_EPOCH:-}
if [ -z "$epoch" ] && [ -f "$src/cmake/source_release.cmake" ]; then
  epoch=$(sed -n 's/^set(SAGELOT_RELEASE_EPOCH \([0-9]*\))$/\1/p' \
    "$src/cmake/source_release.cmake")
fi
if [ -z "$epoch" ] &&
    [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$src" && pwd -P)" ]; then
  epoch=$(git -C "$src" log -1 --format=%ct 2>/dev/null || true)
fi
# Else the build's fixed date (2026-12-22), which the archive's times take too.
epoch=${epoch:-1797897600}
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
    -DSAGELOT_STATIC_RUNTIME=ON -DSAGELOT_TESTS=OFF -DSAGELOT_BENCH=OFF
}

# The Linux builds' flags: Debian's own for its packages, as dpkg-buildflags
# gives them on Debian 11 with DEB_BUILD_MAINT_OPTIONS=hardening=+all (its
# -ffile-prefix-map aside: the build sets its own), and the control-flow
# protection GCC 10 has for each architecture. Written out, not asked of
# dpkg-buildflags, so that a later dpkg cannot change a release's bytes.
# GCC 10 makes position-independent programs by default on Debian (PIE);
# CMake's Release flags (-O3 -DNDEBUG) come after these.
hardening="-Wdate-time -D_FORTIFY_SOURCE=2 -g -O2 -fstack-protector-strong -Wformat -Werror=format-security"
cxxflags_amd64="$hardening -fcf-protection"
cxxflags_arm64="$hardening -mbranch-protection=standard"
ldflags="-Wl,-z,relro -Wl,-z,now"

[ "$(id -u)" = 0 ] || {
  echo "release.sh: the Linux programs are built in a chroot, which takes root" >&2
  exit 1
}
rpmbuild=$(command -v rpmbuild) || {
  echo "rpmbuild is missing: no RPM can be made (Debian package rpm)" >&2
  exit 1
}
roots=${SAGELOT_ROOTS:-$src/build/debian11}
root=$(bash "$src/scripts/debian11-root.sh" build "$roots/build")
root=$(cd "$root" && pwd)
# in_root COMMAND...: runs COMMAND in the build system, chrooted, in a mount
# namespace of its own: the system read through an overlay whose writes go
# to a layer in WORK (removed afterwards: the system stays as it was made,
# for every release, and two releases may use it at once), the source tree
# and WORK at their own paths, so that CPack here finds what was built
# there where the build says it is.
layer=$work/.root-layer
in_root() {
  rm -rf "$layer"
  mkdir -p "$layer/upper" "$layer/scratch" "$layer/root"
  unshare --mount --propagation private bash -c '
    set -e
    root=$1 layer=$2 src=$3 work=$4
    shift 4
    overlay() {
      mount -t overlay sagelot-root \
        -o "lowerdir=$root,upperdir=$1/upper,workdir=$1/scratch" "$layer/root"
    }
    if ! overlay "$layer" 2>/dev/null; then
      # WORK on a file system an overlay cannot write to (an overlay
      # itself, as in a container): the layer is kept in memory.
      mkdir -p "$layer/memory"
      mount -t tmpfs sagelot-layer "$layer/memory"
      mkdir "$layer/memory/upper" "$layer/memory/scratch"
      overlay "$layer/memory"
    fi
    for d in /dev /proc; do
      mount --rbind "$d" "$layer/root$d"
    done
    # The deeper one last, or the other would hide it; not recursive, or
    # WORK would bring this very layer into itself.
    if [ "${#src}" -le "${#work}" ]; then set -- "$src" "$work" "$@"
    else set -- "$work" "$src" "$@"; fi
    for d in "$1" "$2"; do
      mkdir -p "$layer/root$d"
      mount --bind "$d" "$layer/root$d"
    done
    shift 2
    exec chroot "$layer/root" "$@"
  ' in-root "$root" "$layer" "$src" "$work" \
    env -i PATH=/usr/bin:/bin HOME=/nonexistent LC_ALL=C.UTF-8 TZ=UTC \
      ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
      "$@"
  local status=$?
  rm -rf "$layer"
  return $status
}
# CPack runs here, with this machine's dpkg and rpm (rpmbuild is named for
# it: the build system has none), and dates the C library from the
# programs' own symbols (SAGELOT_BUILT_ELSEWHERE).
in_root_configure() {
  quiet in_root SOURCE_DATE_EPOCH="$epoch" cmake "$@" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSAGELOT_STATIC_RUNTIME=ON -DSAGELOT_REQUIRE_BIDI=ON -DSAGELOT_TESTS=OFF \
    -DSAGELOT_BENCH=OFF -DSAGELOT_BUILT_ELSEWHERE=ON -DSAGELOT_RPMBUILD="$rpmbuild" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
}
# A WORK of a release made before the builds moved into the root holds
# builds of this machine's compiler: those start afresh.
for build in linux arm64; do
  if [ -f "$work/$build/CMakeCache.txt" ] &&
      ! grep -qx 'SAGELOT_BUILT_ELSEWHERE:BOOL=ON' "$work/$build/CMakeCache.txt"; then
    rm -rf "${work:?}/$build"
  fi
done
in_root_configure -S "$src" -B "$work/linux" -DCMAKE_CXX_FLAGS="$cxxflags_amd64"
quiet in_root cmake --build "$work/linux"
# The arm64 program, cross-built by Debian 11's aarch64-linux-gnu-g++.
in_root_configure -S "$src" -B "$work/arm64" -DCMAKE_CXX_FLAGS="$cxxflags_arm64" \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/aarch64-linux-gnu.cmake"
quiet in_root cmake --build "$work/arm64"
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
# The release it is, read before any git where it is built, and the
# recipe rpmbuild -ta takes.
quiet cmake -DTREE="$stage/source/$top" -DVERSION="$version" -DEPOCH="$epoch" \
  -P "$src/cmake/write_source_release.cmake"
tar --sort=name --format=gnu --mtime="@$epoch" --owner=0 --group=0 \
  --numeric-owner --mode=u=rwX,go=rX -C "$stage/source" -cf - "$top" |
  gzip -9n > "$stage/$top.tar.gz"
rm -rf "$stage/source"
names+=("$top.tar.gz")

# The build record: what each build system held (the build root's packages
# all, this machine's that the release uses) and how each build compiled
# and linked, with the folders of this run named by what they are.
deb822_list() {
  LC_ALL=C sort -u | sed 's/^/ /; $!s/$/,/'
}
build_flags() {
  local build=$1 dir=$work/$1
  local cache=$dir/CMakeCache.txt
  flag() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
  echo
  echo "Build: $build"
  echo "System: $2"
  local compiler
  compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' \
    "$dir"/CMakeFiles/*/CMakeCXXCompiler.cmake)
  echo "Compiler: $compiler: $($3 "$compiler" --version | head -n 1)"
  echo "CXXFLAGS: $(flag CMAKE_CXX_FLAGS) $(flag CMAKE_CXX_FLAGS_RELEASE)"
  echo "LDFLAGS: $(flag CMAKE_EXE_LINKER_FLAGS) $(flag CMAKE_EXE_LINKER_FLAGS_RELEASE)"
  echo "Commands:"
  {
    python3 -c 'import json, sys
for entry in json.load(open(sys.argv[1])):
    if entry["file"].endswith("/src/driver/main.cc"):
        print(entry["command"])
        break' "$dir/compile_commands.json"
    ninja -C "$dir" -t targets all | sed -n 's/: CXX_EXECUTABLE_LINKER.*//p' |
      LC_ALL=C sort | while IFS= read -r program; do
        ninja -C "$dir" -t commands -s "$program"
      done
  } | sed "s|$dir|<build>|g; s|$src|<source>|g; s|$work|<work>|g; s/^/ /"
}
{
  echo "Format: 1.0"
  echo "Source: sagelot32"
  echo "Version: $version"
  echo "Build-Date: $(LC_ALL=C date -u -R -d "@$epoch")"
  echo "Build-Root: $(. "$root/etc/os-release" && echo "$PRETTY_NAME"), Debian" \
    "$(cat "$root/etc/debian_version"): the Linux programs, chrooted"
  echo "Build-Root-Packages:"
  dpkg-query --admindir="$root/var/lib/dpkg" -W \
    -f '${db:Status-Abbrev} ${Package} (= ${Version})\n' |
    sed -n 's/^ii  *//p' | deb822_list
  echo "Machine: $(. /etc/os-release && echo "$PRETTY_NAME"): the Windows files, the packages"
  echo "Machine-Packages:"
  dpkg-query -W -f '${db:Status-Abbrev} ${Package} (= ${Version})\n' \
    cmake cmake-data ninja-build '*mingw-w64*' nsis nsis-common 'binutils*' \
    dpkg dpkg-dev rpm rpm-common xz-utils gzip zip tar python3 mmdebstrap \
    osslsigncode 2>/dev/null | sed -n 's/^ii  *//p' | deb822_list
  build_flags linux "the build root" "chroot $root"
  build_flags arm64 "the build root" "chroot $root"
  build_flags win32 "the machine" ""
} > "$stage/$top.buildinfo"
names+=("$top.buildinfo")

# The exact source of the GNU C Library that the tarballs' static programs
# are linked from, as its licence asks, beside the packages and in their
# sums: Debian's source packages of the build root's libc.a, fetched once
# into the roots' folder (scripts/glibc-source.sh, which also holds NOTICES
# to naming them). The arm64 program links the cross toolchain's, built
# from another glibc version than the root's own. What the archive no
# longer serves is named in Sagelot32-<version>-glibc-source-<arch>.txt.
libc_source=()
for pair in libc6-dev:amd64 libc6-dev-arm64-cross:arm64; do
  files=$(bash "$src/scripts/glibc-source.sh" "$root" "${pair%:*}" \
    "$roots/glibc-source" "$stage" "$src/packaging/NOTICES" "$version" \
    "${pair#*:}") || exit 1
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
    *.buildinfo) continue ;;
    *) held="" ;;
  esac
  echo "| \`$f\` | $(kib "$(stat -c %s "$f")") KiB | $held |"
done
