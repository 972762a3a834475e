#!/usr/bin/env bash
# Times the player's MPEG-4 decoding (kv3bench decode-all: open and decode every picture) on
# streams made in the build tree (never committed):
#   - a 704 x 480 recording of 30 s, as a KV3 file and as a raw stream, without and with
#     B-pictures (ffmpeg's encoder);
#   - the same recording in the layers the player decodes with libavcodec: interlaced with
#     B-pictures, and data partitioning; each also timed as ffmpeg's own decode of the raw stream
#     (one thread, as the player decodes), and, with heaptrack there, the calls to allocation
#     functions of the player's decode of it beside those of the stream xvidcore decodes
#     (valgrind cannot run the player: a library libavcodec loads uses rdtscp at start-up);
#   - streams built to cost a decoder time (hostile_streams.py), raw and as KV3: of 1 MB, layer
#     headers that keep changing the picture size (2048 x 2048, then 16 x 16) in front of
#     pictures, in units of one pair and of 1000 pairs; of 256 KB, at 2048 x 2048 and 704 x 480,
#     behind an intra picture, predicted pictures with every macroblock skipped (a bit each, the
#     floor of a coded predicted picture, the measure of the others), B-pictures with empty
#     bodies in one run and in runs of 64 behind such a predicted picture each, placeholders
#     that are not coded, intra pictures cut to a bit per macroblock, and sprite pictures of a
#     layer with global motion compensation with every macroblock not coded (two warping points
#     of large motion).
# Then the 750-picture recording with B-pictures and the run of empty B-pictures at 2048 x 2048
# played through the media queue behind their clock (kv3bench play-behind), with and without
# the clock given to the readers: the pictures shown and the CPU time per picture shown.
#
#   player/bench/decode_bench.sh BUILD_DIR [TIMER]
#
# TIMER is a command that times a whole command (it is given `-- COMMAND`); without it each
# command is timed five times with /usr/bin/time.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?build dir}" && pwd)"
timer="${2:-}"
bench="$build/bin/kv3bench"
work="$build/bench-data/player-decode"
mkdir -p "$work"
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3

for bf in 0 2; do
  m4v="$work/d1-bf$bf.mp4"
  [ -s "$m4v" ] || ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=704x480:rate=25 \
      -frames:v 750 -c:v mpeg4 -g 25 -bf $bf -q:v 3 -f m4v "$m4v"
  [ -s "$work/d1-bf$bf.kv3" ] || "$py" "$here/../tests/kvfix.py" kv3 --m4v "$m4v" \
      --out "$work/d1-bf$bf.kv3" --width 704 --height 480 --audio none
done
for kind in interlaced partitioned; do
  m4v="$work/d1-$kind.mp4"
  options="-bf 2 -flags +ildct+ilme"
  [ "$kind" = partitioned ] && options="-data_partitioning 1 -ps 300"
  [ -s "$m4v" ] || ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=704x480:rate=25 \
      -frames:v 750 -c:v mpeg4 -g 25 $options -q:v 3 -f m4v "$m4v"
  [ -s "$work/d1-$kind.kv3" ] || "$py" "$here/../tests/kvfix.py" kv3 --m4v "$m4v" \
      --out "$work/d1-$kind.kv3" --width 704 --height 480 --audio none
done
[ -s "$work/hostile-floor-s-704x480.kv3" ] ||
  "$py" "$here/hostile_streams.py" --out "$work" --bytes 1048576 --picture-bytes 262144

pictures=""
for size in 2048x2048 704x480; do
  for kind in floor-p floor-s empty-b b-runs not-coded short-i; do
    pictures="$pictures hostile-$kind-$size.mp4 hostile-$kind-$size.kv3"
  done
done
for f in d1-interlaced.mp4 d1-partitioned.mp4; do
  echo "== ffmpeg's own decode (one thread) of $f"
  if [ -n "$timer" ]; then
    $timer -- ffmpeg -nostdin -v error -threads 1 -i "$work/$f" -f null -
  else
    for i in 1 2 3 4 5; do /usr/bin/time -f "%e s wall, %U s user, %S s system" \
        ffmpeg -nostdin -v error -threads 1 -i "$work/$f" -f null -; done
  fi
done
if command -v heaptrack >/dev/null; then
  for f in d1-bf2.mp4 d1-interlaced.mp4 d1-partitioned.mp4; do
    echo "== calls to allocation functions of decode-all $f"
    rm -f "$work/heaptrack.$f."*
    heaptrack -o "$work/heaptrack.$f" "$bench" decode-all "$work/$f" >/dev/null
    heaptrack_print "$work/heaptrack.$f."* | grep -E "^calls to allocation|^peak heap"
  done
fi
for f in d1-bf0.kv3 d1-bf0.mp4 d1-bf2.kv3 d1-bf2.mp4 d1-interlaced.kv3 d1-interlaced.mp4 \
    d1-partitioned.kv3 d1-partitioned.mp4 hostile-one-pair.mp4 hostile-runs.mp4 \
    hostile-one-pair.kv3 hostile-runs.kv3 $pictures; do
  echo "== decode-all $f"
  "$bench" decode-all "$work/$f" || true
  if [ -n "$timer" ]; then
    $timer -- "$bench" decode-all "$work/$f"
  else
    for i in 1 2 3 4 5; do /usr/bin/time -f "%e s wall, %U s user, %S s system" \
        "$bench" decode-all "$work/$f" >/dev/null; done
  fi
done
# Playback that falls behind (kv3bench play-behind: the clock runs RATE times as fast as the
# pictures are due), with the readers given the clock and `blind` (every picture decoded, the
# read-ahead reading its window however late it is, as playback read before it had the clock).
for run in "d1-bf2.kv3 100" "hostile-empty-b-2048x2048.kv3 40"; do
  for mode in "" blind; do
    echo "== play-behind $run $mode"
    # shellcheck disable=SC2086
    "$bench" play-behind $work/$run $mode || true
  done
done
