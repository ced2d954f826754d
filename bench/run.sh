#!/usr/bin/env bash
# Benchmarks sagelot32 against wc, cat, shuf, a shell two-pass and fortune,
# and prints one table of ratios; strace counts the writes of a line with
# many bars. On a fresh machine it installs those peers with apt-get and
# builds the program with the linux preset first.
#
#   bench/run.sh [--smoke] [--bin PATH] [--static PATH] [--before PATH]
#                [--exe PATH] [--work DIR]
#
# --smoke: inputs of a few MiB, one run of each: checks that it all works.
# --bin:   the sagelot32 to measure (default: build/linux/bin/sagelot32),
#          the Debian package's program.
# --static: the tarball's program, linked statically (default:
#          build/linux/static/sagelot32 where it is built).
# --before: an earlier build of the program, timed beside it in the same run.
# --exe:   the Windows program to time under Wine on the same files (default:
#          build/win32/bin/Sagelot32.exe where it is built).
# --work:  where the inputs go (default: /tmp/sagelot-bench, or
#          /tmp/sagelot-bench-smoke); about 2.7 GiB for the full run (and a
#          sparse 2 GiB line). A line's output goes to /dev/shm where there
#          is one (200 MiB at a time).
#
# A missing peer skips the smoke (status 77), or fails it when CI=true; the
# full run installs what is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"

smoke=0
bin=""
static=""
before=""
exe=""
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --bin) bin="$2"; shift ;;
    --static) static="$2"; shift ;;
    --before) before="$2"; shift ;;
    --exe) exe="$2"; shift ;;
    --work) work="$2"; shift ;;
    *) echo "usage: $0 [--smoke] [--bin PATH] [--static PATH] [--before PATH]" \
            "[--exe PATH] [--work DIR]" >&2; exit 2 ;;
  esac
  shift
done

if [ "$smoke" -eq 0 ]; then
  missing=()
  command -v hyperfine >/dev/null || missing+=(hyperfine)
  [ -x /usr/games/fortune ] || command -v strfile >/dev/null || missing+=(fortune-mod)
  [ -x /usr/bin/time ] || missing+=(time)
  command -v strace >/dev/null || missing+=(strace)
  if [ "${#missing[@]}" -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq \
      --no-install-recommends "${missing[@]}"
  fi
fi

if [ -z "$bin" ]; then
  bin="$root/build/linux/bin/sagelot32"
  if [ ! -x "$bin" ]; then
    (cd "$root" && cmake --preset linux >/dev/null &&
      cmake --build --preset linux --target sagelot32)
  fi
fi

if [ "$smoke" -eq 1 ]; then
  work="${work:-/tmp/sagelot-bench-smoke}"
  sizes=(--big-bytes $((4 << 20)) --mid-bytes $((2 << 20)) --line-bytes $((1 << 20))
         --huge-line-bytes $((3 << 20)) --bar-line-bytes $((6 << 20)))
else
  work="${work:-/tmp/sagelot-bench}"
  sizes=()
fi
mkdir -p "$work"

# The inputs take a while to write; they are kept for the next run with the
# same sizes.
stamp="$work/inputs.stamp"
want="$(cat "$here/make_inputs.py" | cksum) ${sizes[*]:-}"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  python3 "$here/make_inputs.py" --out "$work" "${sizes[@]}"
  printf '%s' "$want" >"$stamp"
fi

if [ -z "$exe" ] && [ -f "$root/build/win32/bin/Sagelot32.exe" ]; then
  exe="$root/build/win32/bin/Sagelot32.exe"
fi
if [ -z "$static" ] && [ -x "$root/build/linux/static/sagelot32" ]; then
  static="$root/build/linux/static/sagelot32"
fi
args=(--work "$work" --bin "$bin" --static "$static" --before "$before" --exe "$exe")
[ "$smoke" -eq 0 ] || args+=(--smoke)
exec python3 "$here/measure.py" "${args[@]}"
