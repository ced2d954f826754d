#!/usr/bin/env bash
# Builds the Linux program and runs it on the sayings it ships with; the
# arguments are passed on (try -? or -to:5).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux --target sagelot32 sayings_file >/dev/null
exec build/linux/bin/sagelot32 "$@"
