#!/usr/bin/env bash
# Times the AVI conversion of a 60 s 704x480 30 fps KV3 recording (made by the sample maker in
# the build tree, never committed) against ffmpeg converting the same video stream (the sample
# maker writes the identical MPEG-4 stream as a raw .m4v): uncompressed 24-bit pictures, and
# MPEG-4 (xvidcore in both, fixed quantiser 4, no B-frames, a key frame at least every 300).
#
#   player/avi/bench/run.sh BUILD_DIR [TIMER] [FFMPEG_THREADS]
#
# TIMER is a command that times whole commands side by side (it is given the options
# `--vs 'B' -- A`); without it each pair is timed five times with /usr/bin/time.
# FFMPEG_THREADS (default: ffmpeg's own choice) is passed to ffmpeg as -threads; the
# converter itself uses one thread.
set -euo pipefail
build="$(cd "${1:?build dir}" && pwd)"
timer="${2:-}"
threads="${3:-}"
work="$build/bench-data/avi"
mkdir -p "$work"
make=(--size 704x480 --fps 30 --gop 30 --frames 1800)
[ -s "$work/rec.kv3" ] || "$build/bin/samplemaker" "${make[@]}" --out "$work/rec.kv3"
[ -s "$work/rec.m4v" ] || "$build/bin/samplemaker" "${make[@]}" --out "$work/rec.m4v"
ffthreads=""
[ -z "$threads" ] || ffthreads="-threads $threads"
encoders="$(ffmpeg -hide_banner -encoders 2>/dev/null || true)"
if ! grep -q libxvid <<<"$encoders"; then
  echo "this ffmpeg has no libxvid: the MPEG-4 pair is left out"
  noxvid=1
fi

run() {  # run NAME A B
  echo "== $1"
  if [ -n "$timer" ]; then
    $timer --timeout 1200 --vs "$3" -- $2
  else
    for i in 1 2 3 4 5; do
      /usr/bin/time -f "A %e s" sh -c "$2 >/dev/null 2>&1"
      /usr/bin/time -f "B %e s" sh -c "$3"
    done
  fi
}

ff="ffmpeg -nostdin -y -v error $ffthreads -r 30 -i $work/rec.m4v"
run "uncompressed AVI: converter vs ffmpeg" \
  "$build/bin/kv3avi --force $work/rec.kv3 $work/dib.avi" \
  "$ff -c:v rawvideo -pix_fmt bgr24 $work/ff-dib.avi"
if [ -z "${noxvid:-}" ]; then
  run "MPEG-4 AVI: converter vs ffmpeg" \
    "$build/bin/kv3avi --force --codec xvid $work/rec.kv3 $work/mpeg4.avi" \
    "$ff -c:v libxvid -qscale:v 4 -bf 0 -g 300 $work/ff-mpeg4.avi"
fi
ls -l "$work"/*.avi
rm -f "$work"/*.avi
