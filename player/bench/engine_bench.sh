#!/usr/bin/env bash
# Measures the playback engine on a 704 x 480, 25 fps KV3 recording of 60 s with 8 kHz 16-bit
# sound, made by samplemaker in the build tree (never committed), played headless by clipplay
# (no display: the figures are the engine's alone, reading, decoding, pacing and sound):
#   - CPU at 1x (sound through SDL's dummy driver) and at 4x, with the under-run count;
#   - the read-ahead queue's peak and the process's peak RSS at 4x;
#   - open and first frame; a seek to the middle while paused, to its frame shown.
#
#   player/bench/engine_bench.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?build dir}" && pwd)"
work="$build/bench-data/player-engine"
mkdir -p "$work"
file="$work/rec704.kv3"
if [ ! -s "$file" ]; then
  "$build/bin/samplemaker" --size 704x480 --fps 25 --frames 1500 --audio pcm16 --out "$file"
fi
ls -l "$file"
cat "$file" > /dev/null  # warm the cache
play() { SDL_AUDIODRIVER=dummy "$build/bin/clipplay" --quiet "$@" "$file"; }

echo "== 1x, whole recording"
play | grep -E '^(open|end)'
echo "== 4x, whole recording"
play --rate 4 | grep -E '^(open|end)'
for i in 1 2 3; do
  echo "== open, first frame; seek to the middle while paused (run $i)"
  play --pause-seek 30 --max-seconds 0.5 | grep -E '^(open|seek|end)'
done
