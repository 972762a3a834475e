#!/usr/bin/env bash
# Times the player's readers on a 1 GiB KV3 recording made by the fixture writer in the build
# tree (never committed): opening and decoding the first picture, reading every packet (against
# `cat` of the same file, warm cache) and the signature check (against `sha1sum`).
#
#   player/bench/run.sh BUILD_DIR [TIMER]
#
# TIMER is a command that times whole commands side by side (it is given the options
# `--vs 'B' -- A`); without it each command is timed five times with bash's `time`.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?build dir}" && pwd)"
timer="${2:-}"
bench="$build/bin/kv3bench"
work="$build/bench-data/player"
mkdir -p "$work"
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
file="$work/big.kv3"

if [ ! -s "$file" ]; then
  echo "making $file (1 GiB) ..."
  [ -s "$work/vga.m4v" ] || "$py" "$here/../tests/kvfix.py" m4v --out "$work/vga.m4v" \
      --size 640x480 --frames 250 --gop 25 --quality 2 --pattern testsrc2
  if [ ! -s "$work/key.pem" ]; then
    openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 \
      -pkeyopt dsa_paramgen_q_bits:160 -out "$work/params.pem" 2>/dev/null
    openssl genpkey -paramfile "$work/params.pem" -out "$work/key.pem"
    openssl pkey -in "$work/key.pem" -pubout -out "$work/pub.pem"
  fi
  "$py" "$here/../tests/kvfix.py" kv3 --m4v "$work/vga.m4v" --out "$file" --width 640 \
      --height 480 --audio none --sign "$work/key.pem" --sign-every 250 \
      --target-bytes 1073741824
fi
ls -l "$file"
export CLIPVIEWER_DSA_PUBKEY="$work/pub.pem"
cat "$file" > /dev/null  # warm the cache

run() {  # run NAME A B
  echo "== $1"
  if [ -n "$timer" ]; then
    if [ -n "$3" ]; then $timer --vs "$3" -- $2; else $timer -- $2; fi
  else
    for i in 1 2 3 4 5; do
      /usr/bin/time -f "A %e s" sh -c "$2 >/dev/null"
      [ -z "$3" ] || /usr/bin/time -f "B %e s" sh -c "$3"
    done
  fi
}

"$bench" first-frame "$file"
"$bench" read-all "$file"
"$bench" verify "$file"
run "open and first picture" "$bench first-frame $file" ""
run "read every packet vs cat" "$bench read-all $file" "sh -c 'exec cat $file >/dev/null'"
run "signature check vs sha1sum" "$bench verify $file" "sh -c 'exec sha1sum $file >/dev/null'"
