#!/usr/bin/env bash
# Installs what the tests need, builds every target and runs every test:
# unit and end-to-end, Linux and Windows (under Wine), plain and sanitized
# (the message-box flow under ThreadSanitizer too), and each fuzz target for
# a short while.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -eq 0 ]; then
  bash scripts/install-test-deps.sh
else
  sudo bash scripts/install-test-deps.sh
fi

# The Windows program first: the linux preset's tests run it under Wine.
for preset in win32 linux asan tsan fuzz; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
for preset in win32 linux asan tsan fuzz; do
  ctest --preset "$preset"
done
