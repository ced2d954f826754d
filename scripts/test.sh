#!/usr/bin/env bash
# Installs what the tests need, builds every target and runs every test:
# unit and end-to-end, Linux and Windows (under Wine), plain and sanitized
# (the message-box flow under ThreadSanitizer too), and each fuzz target for
# a short while. The arm64 program is cross-built and its unit and console
# tests run under qemu-user.
#
# Builds and tests run as many at once as the cores this command may use:
# nproc counts the CPU affinity mask (so `taskset -c 0,1 scripts/test.sh`
# runs two), not the machine's total. Every preset's tests run even when an
# earlier preset's fail, so that one failure hides no other; the command
# fails at the end if any did.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -eq 0 ]; then
  bash scripts/install-test-deps.sh
else
  sudo bash scripts/install-test-deps.sh
fi

jobs=$(nproc)
presets=(win32 linux arm64 asan tsan fuzz)

# The Windows program first: the linux preset's tests run it under Wine.
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
failed=()
for preset in "${presets[@]}"; do
  start=$SECONDS
  if ctest --preset "$preset" -j "$jobs"; then
    echo "== $preset: passed in $((SECONDS - start)) s"
  else
    echo "== $preset: FAILED in $((SECONDS - start)) s"
    failed+=("$preset")
  fi
done
echo "== builds and tests, $jobs at once: ${SECONDS} s"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "== failed presets: ${failed[*]}"
  exit 1
fi
