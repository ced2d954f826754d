#!/usr/bin/env bash
# Runs a Windows test program under Wine, as the toolchain's emulator does,
# and runs it again, twice at most, when Wine itself died of SIGSEGV. Wine
# 8.0 can crash in its own code while it ends a process one of whose
# threads is still starting: seen on two busy cores about once in a
# thousand runs of a unit test that lasts a few milliseconds, after it had
# said that it passed. A fault in the program's own code is a Windows
# exception, which Wine turns into an exit status, never into the signal.
set -u
for try in 1 2 3; do
  wine "$@"
  status=$?
  # 128 + 11: the signal, not a status the tests give.
  [ "$status" -eq 139 ] || exit "$status"
  echo "wine_test.sh: Wine died of SIGSEGV (try $try of 3): $*" >&2
done
exit "$status"
