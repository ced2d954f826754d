#!/usr/bin/env bash
# Builds the Linux program alone (no tests, no benchmarks: a compiler and
# CMake are enough) and runs it on the sayings it ships with; the arguments
# are passed on (try -? or -to:5).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset run >/dev/null
cmake --build --preset run --parallel "$(nproc)" >/dev/null
exec build/run/bin/sagelot32 "$@"
