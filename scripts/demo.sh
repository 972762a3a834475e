#!/usr/bin/env bash
# The suite's main job, against the stand-in recorder on 127.0.0.1: installs what is missing,
# builds, and runs each part of the suite headless where there is no display, saying where every
# picture and file it makes is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The suite's tree build/ (the CMake preset dev): the README's build and the test command's main
# pass use the same tree and configuration, so that after this job they compile nothing again.
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
out=${DEMO_OUT:-$PWD/demo-out}
mkdir -p "$out"
step() { printf '\n== %s\n' "$*"; }

# A stand-in recorder of our own; its port in $port. Stopped on the way out.
recorder=
start_recorder() {
  rm -f "$out/$1.port"
  build/bin/standin-recorder --port-file "$out/$1.port" >"$out/$1.log" 2>&1 &
  recorder=$!
  for _ in $(seq 300); do [ -s "$out/$1.port" ] && break; sleep 0.1; done
  [ -s "$out/$1.port" ] || { echo "the stand-in recorder did not start (see $out/$1.log)" >&2; exit 1; }
  port=$(cat "$out/$1.port")
}
stop_recorder() {
  [ -n "$recorder" ] && kill "$recorder" 2>/dev/null && wait "$recorder" 2>/dev/null || true
  recorder=
}
trap stop_recorder EXIT

# The controls and forms are registered in a registry of this run's own.
registry="$out/registry"
mkdir -p "$registry"
export NVR_REGISTRY_DIR="$registry"
for server in blitpane tapedeck5 infolink setuplink webfetch2 zone_editor livewall reeldesk configdesk; do
  [ -f "build/lib/$server.so" ] && build/bin/pagehost --register "build/lib/$server.so" >/dev/null
done

step "Video codec: a sample recording decoded to JPEG snapshots"
build/bin/samplemaker --camera 3 --size 352x240 --fps 25 --frames 75 --gop 25 --out "$out/camera3.m4v"
build/bin/m4v2jpeg --every 25 "$out/camera3.m4v" "$out"

step "Live view: 16 cameras in the live-view control"
build/bin/livewall-pagewall --out "$out/live"

step "Playback pane: camera 3 from 2026-12-13 14:00:00"
start_recorder playback-recorder
build/bin/tapedeck5-pageplay --port "$port" --camera 2 --date 2026-12-13 --time 14:00:00 \
  --seconds 6 --out "$out/playback"

step "Playback form: 1, 4 and 16 cameras in step from the first recorded hour"
for n in 1 4 16; do
  build/bin/reeldesk-pageplay --port "$port" --cameras "$n" --seconds 5 --out "$out/reeldesk-$n"
done

step "Recording files: the playback form's download dialog saves the shown cameras' files"
rm -rf "$out/downloads"
mkdir -p "$out/downloads"
build/bin/reeldesk-pageplay --port "$port" --cameras 4 --seconds 3 --out "$out/reeldesk-download" \
  --download "$out/downloads"
stop_recorder

step "Setup form: load, an unchanged save, then a picture of every page"
build/bin/configdesk-demo --out "$out/setup"

step "Setup form in French and in Simplified Chinese: the same pictures as those users see them"
build/bin/configdesk-demo --out "$out/setup-french" --language 5
build/bin/configdesk-demo --out "$out/setup-chinese" --language 3

step "Recording file player: a signed KV3 recording played, checked and converted"
player="$out/player"
mkdir -p "$player"
rm -f "$player/demo.pem" "$player/demo.pub.pem" "$player/demo.kv3"
build/bin/samplemaker --make-key "$player/demo.pem" "$player/demo.pub.pem"
build/bin/samplemaker --size 704x480 --fps 25 --frames 250 --audio pcm16 --sign "$player/demo.pem" \
  --out "$player/demo.kv3"
CLIPVIEWER_DSA_PUBKEY="$player/demo.pub.pem" build/bin/kvprobe "$player/demo.kv3" >"$player/kvprobe.txt"
echo "kvprobe: $player/kvprobe.txt"
build/bin/clipplay --audio-out "$player/demo-sound.raw" "$player/demo.kv3" >"$player/clipplay.txt"
tail -n 1 "$player/clipplay.txt"
echo "frames shown: $player/clipplay.txt, sound: $player/demo-sound.raw"
rm -rf "$player/clipviewer"
CLIPVIEWER_DSA_PUBKEY="$player/demo.pub.pem" build/bin/clipviewer --job "$player/clipviewer" --codec xvid \
  "$player/demo.kv3"

step "USB maintenance tool: a configuration file exported and imported"
flash="$out/flash"
mkdir -p "$flash"
rm -f "$flash/kestrelwing.xml.export" "$flash/kestrelwing.xml.back"
cp recorder/config/tests/fixtures/kestrelwing.xml "$flash/kestrelwing.xml"
build/bin/flash_config_crypt e "$flash/kestrelwing.xml" "$flash/kestrelwing.xml.export"
build/bin/flash_config_crypt d "$flash/kestrelwing.xml.export" "$flash/kestrelwing.xml.back"
cmp "$flash/kestrelwing.xml" "$flash/kestrelwing.xml.back"
echo "exported: $flash/kestrelwing.xml.export (read back byte for byte: $flash/kestrelwing.xml.back)"

step "Done: everything is under $out"
