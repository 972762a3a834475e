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
