#!/usr/bin/env bash
# Signs Windows files (the program, the installer, its uninstaller) with a
# maintainer's code-signing certificate, using osslsigncode, and checks each
# signature before the signed file takes the unsigned one's place. The signature carries the time of
# signing, so a signed file is not reproducible; what it signs is: without
# its signature (osslsigncode remove-signature) a signed file has the bytes
# of the unsigned one but for the PE checksum and up to 7 bytes of padding.
#
# Usage: scripts/sign.sh [--timestamp URL] FILE...
#
# The certificate and key come from the environment, so that they can be
# handed on through the build:
#   SAGELOT_SIGN_CERT     the certificate chain (PEM or DER), with
#   SAGELOT_SIGN_KEY      its private key, or instead
#   SAGELOT_SIGN_PKCS12   one PKCS#12 file holding both
#   SAGELOT_SIGN_PASSFILE a file holding the key's password, if it has one
#   SAGELOT_SIGN_CAFILE   the root certificates the signature is checked
#                         against afterwards (default: the system's,
#                         /etc/ssl/certs/ca-certificates.crt)
#   SAGELOT_SIGN_TIMESTAMP  an RFC 3161 time-stamp server's URL; also
#                         --timestamp. Without one no server is asked, and
#                         the signature is valid only as long as the
#                         certificate is.
set -euo pipefail

die() {
  echo "sign.sh: $*" >&2
  exit 1
}

timestamp=${SAGELOT_SIGN_TIMESTAMP:-}
while [ $# -gt 0 ]; do
  case $1 in
    --timestamp) [ $# -ge 2 ] || die "--timestamp needs a URL"
                 timestamp=$2; shift 2 ;;
    --timestamp=*) timestamp=${1#--timestamp=}; shift ;;
    --) shift; break ;;
    -*) die "unknown option $1" ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || die "usage: sign.sh [--timestamp URL] FILE..."
command -v osslsigncode >/dev/null ||
  die "osslsigncode is not installed (Debian: apt install osslsigncode)"

if [ -n "${SAGELOT_SIGN_PKCS12:-}" ]; then
  [ -r "$SAGELOT_SIGN_PKCS12" ] || die "cannot read $SAGELOT_SIGN_PKCS12"
  credentials=(-pkcs12 "$SAGELOT_SIGN_PKCS12")
elif [ -n "${SAGELOT_SIGN_CERT:-}" ] && [ -n "${SAGELOT_SIGN_KEY:-}" ]; then
  [ -r "$SAGELOT_SIGN_CERT" ] || die "cannot read $SAGELOT_SIGN_CERT"
  [ -r "$SAGELOT_SIGN_KEY" ] || die "cannot read $SAGELOT_SIGN_KEY"
  credentials=(-certs "$SAGELOT_SIGN_CERT" -key "$SAGELOT_SIGN_KEY")
else
  die "no certificate: set SAGELOT_SIGN_CERT and SAGELOT_SIGN_KEY, or SAGELOT_SIGN_PKCS12"
fi
if [ -n "${SAGELOT_SIGN_PASSFILE:-}" ]; then
  [ -r "$SAGELOT_SIGN_PASSFILE" ] || die "cannot read $SAGELOT_SIGN_PASSFILE"
  credentials+=(-readpass "$SAGELOT_SIGN_PASSFILE")
fi
cafile=${SAGELOT_SIGN_CAFILE:-/etc/ssl/certs/ca-certificates.crt}
[ -r "$cafile" ] || die "cannot read $cafile"
stamp=()
[ -z "$timestamp" ] || stamp=(-ts "$timestamp")

# Every file is checked before any is signed, each is signed into a file
# beside it, and only once all of them verify are they renamed over the
# originals: a failure at any point, a full disk too, leaves every file as
# it was.
is_pe() {
  local at
  [ "$(head -c 2 -- "$1" 2>/dev/null)" = MZ ] || return 1
  at=$(od -An -tu4 -j60 -N4 -- "$1" 2>/dev/null | tr -d ' ') || return 1
  [ -n "$at" ] || return 1
  [ "$(od -An -c -j"$at" -N4 -- "$1" 2>/dev/null | tr -d ' ')" = 'PE\0\0' ]
}
for file in "$@"; do
  [ -e "$file" ] || die "no such file: $file"
  [ -f "$file" ] || die "not a file: $file"
  [ -r "$file" ] || die "cannot read $file"
  is_pe "$file" || die "not a Windows program (PE file): $file"
done

# What a failed write said, the system's message last ("...: No space left
# on device"), for the line that names the file.
system_message() {
  local said
  said=$(printf '%s' "$1" | tail -n 1)
  printf '%s' "${said##*: }"
}
# Writes as many bytes as the signed copy of $1 will take into $2: where
# the disk cannot hold them, that is said with the system's message, and
# not as whatever the signing tool makes of a short write.
room_for_signed() {
  local bytes said
  # A signature with its chain of certificates and a time stamp takes a
  # few KiB.
  bytes=$(( $(stat -c %s -- "$1") + 16384 ))
  if ! said=$(head -c "$bytes" /dev/zero 2>&1 >"$2"); then
    [ -n "$said" ] || said="write error"
    die "cannot write the signed copy of $1: $2: $(system_message "$said") (no file was changed)"
  fi
  rm -f -- "$2"
}

signed=()
cleanup() {
  [ ${#signed[@]} -eq 0 ] || rm -f -- "${signed[@]}"
}
trap cleanup EXIT
# The copies are made, and the room for them taken, before any tool runs:
# a disk that cannot hold them is told as such.
for file in "$@"; do
  # The folder's own word (read-only, no permission), not access(2)'s
  # guess.
  if ! out=$(mktemp -- "$(dirname -- "$file")/.$(basename -- "$file").sign-XXXXXX" 2>&1); then
    die "cannot write beside $file: $(system_message "$out") (no file was changed)"
  fi
  signed+=("$out")
  [ -w "$file" ] || die "cannot write $file"
  room_for_signed "$file" "$out"
done
i=0
for file in "$@"; do
  out=${signed[$i]}
  i=$((i + 1))
  # The tools' words are kept in memory: a full disk would swallow a log.
  # Another signature would only be replaced, never nested: one signer.
  if ! said=$(osslsigncode sign "${credentials[@]}" "${stamp[@]}" -h sha256 \
      -n "Sagelot32" -i "https://sagelot32.invalid/" \
      -in "$file" -out "$out" 2>&1); then
    # The disk may have filled up meanwhile: that is the cause to tell.
    room_for_signed "$file" "$out"
    printf '%s\n' "$said" | tail -n 5 >&2
    die "could not sign $file (no file was changed)"
  fi
  # The signature is checked as a user's system would, up to a root.
  if ! said=$(osslsigncode verify -CAfile "$cafile" -ignore-timestamp \
      -in "$out" 2>&1) || ! grep -q "Signature verification: ok" <<<"$said"; then
    printf '%s\n' "$said" | tail -n 5 >&2
    die "the signature of $file does not verify (no file was changed)"
  fi
  chmod --reference="$file" -- "$out" ||
    die "cannot set the mode of the signed $file (no file was changed)"
done
# Renamed over, never written into: a file is the old one or the signed
# one, whatever happens.
i=0
for file in "$@"; do
  mv -f -- "${signed[$i]}" "$file" || die "could not replace $file"
  echo "signed $file"
  i=$((i + 1))
done
signed=()
