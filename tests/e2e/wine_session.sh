#!/usr/bin/env bash
# Starts (or stops) the one Wine prefix and wineserver that all Windows-side
# tests share, so Wine's slow first start happens once per suite.
set -u
: "${WINEPREFIX:?}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

missing() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 (required under CI=true)"
    exit 1
  fi
  echo "SKIP: $1"
  exit 77
}

case "${1:-}" in
  start)
    command -v wine >/dev/null || missing "wine is not installed"
    command -v wineserver >/dev/null || missing "wineserver is not installed"
    [ -f "${SAGELOT_WIN32_BIN:-}" ] || missing "Sagelot32.exe is not built (${SAGELOT_WIN32_BIN:-unset})"
    mkdir -p "$WINEPREFIX"
    # A server of this prefix left by a run that was cut short would make
    # the new one refuse to start; -k returns once it is gone.
    wineserver -k </dev/null >/dev/null 2>&1
    # Returns once the server takes clients.
    wineserver -p </dev/null >/dev/null 2>&1 || { echo "wineserver -p failed"; exit 1; }
    wineboot -i </dev/null >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
    echo "wine prefix ready in $WINEPREFIX"
    ;;
  stop)
    command -v wineserver >/dev/null || exit 0
    wineserver -k 2>/dev/null
    exit 0
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
