#!/usr/bin/env bash
# Measures what playback shows at every rate and direction and how soon the picture moves after
# a change, on 704 x 480 recordings of 250 pictures (10 s, ffmpeg's mpeg4 -bf 2 -g 12) made in
# the build tree: KV3 with and without sound, KV2, raw MPEG-4, interlaced, libxvid (-bf 3).
#   - pictures shown of all, forward and backward (from the end), at 1x, 2x and 4x;
#   - the first picture after each change of rate, direction or place while playing (ms), and
#     with sound how far at worst the sound the device plays was from the picture's clock;
#   - backward, the longest the picture stood still (ms of wall time between two pictures shown).
# clipplay runs on one core (CORE, default 0); with BUSY=N, N busy loops share that core (BUSY=7
# leaves the player an eighth of it: a machine that decodes a group slower than it is shown at 4x).
# CLIPPLAY names another clipplay to measure (an earlier build, to compare on the same core).
#
#   player/bench/rates_bench.sh BUILD_DIR [CORE]
set -euo pipefail
build="$(cd "${1:?build dir}" && pwd)"
core="${2:-0}"
src="$(cd "$(dirname "$0")/../.." && pwd)"
work="$build/bench-data/player-rates"
kvfix="$src/player/tests/kvfix.py"
mkdir -p "$work"
cd "$work"
encode() {  # name, extra ffmpeg options
  [ -s "$1.m4v" ] || ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=704x480:rate=25,noise=alls=10:allf=t" -t 10 \
    -threads 1 "${@:2}" -f m4v "$1.m4v"
}
encode bf -c:v mpeg4 -bf 2 -g 12 -q:v 4
encode il -c:v mpeg4 -bf 2 -g 12 -q:v 4 -flags +ildct+ilme
encode xv -c:v libxvid -bf 3 -g 12
kv3() { [ -s "$2" ] || python3 "$kvfix" kv3 --m4v "$1" --out "$2" --width 704 --height 480 "${@:3}"; }
kv3 bf.m4v sound.kv3
kv3 bf.m4v silent.kv3 --audio none
kv3 il.m4v interlaced.kv3 --audio none
kv3 xv.m4v xvid.kv3 --audio none
[ -s kv2.kv2 ] || python3 "$kvfix" kv2 --m4v bf.m4v --out kv2.kv2 > /dev/null
cp -n bf.m4v raw.mp4
files="sound.kv3 silent.kv3 kv2.kv2 raw.mp4 interlaced.kv3 xvid.kv3"
busy=""
for _ in $(seq "${BUSY:-0}"); do
  taskset -c "$core" sh -c 'while :; do :; done' &
  busy="$busy $!"
done
trap '[ -z "$busy" ] || kill $busy' EXIT
player="${CLIPPLAY:-$build/bin/clipplay}"
play() { SDL_AUDIODRIVER=dummy taskset -c "$core" "$player" "$@"; }

echo "== pictures shown of all, backward (longest stand ms) (core $core${busy:+, shared with ${BUSY} busy loops})"
for f in $files; do
  all=$(play --quiet "$f" | sed -n 's/^end .* frames \([0-9]*\) .*/\1/p')
  line="$f all $all:"
  for r in 0 3 4; do
    fw=$(play --quiet --rate "$r" "$f" | sed -n 's/^end .* frames \([0-9]*\) .*/\1/p')
    bw=-
    [ "$f" = raw.mp4 ] || bw=$(play --rate "$r" --backward --seek 9.9 "$f" | awk '
      /^frame / { n++; if (n > 2 && $6 - at > stand) stand = $6 - at; at = $6 }
      /^end / { printf "%d (%d)", n, stand }')
    line="$line rate $r fw $fw bw $bw;"
  done
  echo "$line"
done

echo "== first picture after a change while playing (ms)"
changes=(--change 1500:rate=3 --change 2500:rate=4 --change 3500:dir=1 --change 4500:rate=0
  --change 5500:dir=0 --change 6500:seek=6 --change 7500:rate=3 --change 8500:seek=2
  --change 9000:dir=1 --change 9500:seek=5)
for f in ${files/raw.mp4/}; do
  echo "$f: $(play --max-seconds 10 "${changes[@]}" "$f" |
    awk '/^change/ {c=$2} /^first_after_change_ms/ {printf "%s %s; ", c, $2}
      /^end/ {for (i = 1; i < NF; i++) if ($i == "sound_offset_ms" && $(i + 1) >= 0)
        printf "sound at worst %s ms from the picture", $(i + 1)}')"
done
