#!/usr/bin/env bash
# The suite's main job: installs what is missing, builds, makes a sample recording, decodes it
# and writes its pictures as JPEG snapshots, saying where they are.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
out=${DEMO_OUT:-$PWD/demo-out}
mkdir -p "$out"
build/bin/samplemaker --camera 3 --size 352x240 --fps 25 --frames 75 --gop 25 --out "$out/camera3.m4v"
build/bin/m4v2jpeg --every 25 "$out/camera3.m4v" "$out"
# Playback: a tapedeck5 pane in the page host plays camera index 2 ("CAM 03") of the stand-in
# recorder from 2026-12-13 14:00:00, headless when there is no display, saving snapshots.
pb_registry="$out/registry"
mkdir -p "$pb_registry"
NVR_REGISTRY_DIR="$pb_registry" build/bin/pagehost --register build/lib/blitpane.so >/dev/null
NVR_REGISTRY_DIR="$pb_registry" build/bin/pagehost --register build/lib/tapedeck5.so >/dev/null
rm -f "$out/playback-recorder.port"
build/bin/standin-recorder --port-file "$out/playback-recorder.port" >"$out/playback-recorder.log" 2>&1 &
pb_recorder=$!
for _ in $(seq 200); do [ -s "$out/playback-recorder.port" ] && break; sleep 0.1; done
pb_status=0
NVR_REGISTRY_DIR="$pb_registry" build/bin/tapedeck5-pageplay --port "$(cat "$out/playback-recorder.port")" \
  --camera 2 --date 2026-12-13 --time 14:00:00 --seconds 6 --out "$out/playback" || pb_status=$?
kill "$pb_recorder" 2>/dev/null || true
[ "$pb_status" -eq 0 ]
