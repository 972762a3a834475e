#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and UndefinedBehaviorSanitizer
# on) and runs each for a given time, one after the other.
#
#   bash scripts/fuzz.sh [-t SECONDS] [-j JOBS] [NAME...]
#
# -t: time per target (default 60); -j: build jobs (default nproc); NAMEs pick targets (default all;
# `-l` lists them). The build goes to $FUZZ_BUILD_DIR (default build-fuzz/). Each target starts from
# a copy of its seed corpus in $FUZZ_BUILD_DIR/fuzz/<name>/corpus (kept between runs, the seeds in
# the source tree stay as they are), with its own time bound per input (suite_add_fuzz TIMEOUT,
# default 25 s); a crash, leak, hang or sanitizer report is written to
# $FUZZ_BUILD_DIR/fuzz/<name>/artifacts/ and makes the script exit 1 after the other targets ran.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
jobs=$(nproc)
list=0
while getopts "t:j:l" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    l) list=1 ;;
    *) echo "usage: $0 [-t SECONDS] [-j JOBS] [-l] [NAME...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${FUZZ_BUILD_DIR:-build-fuzz}

bash scripts/install-deps.sh
# libFuzzer comes with Debian 12's clang; only this script needs it.
fuzz_packages=(clang libclang-rt-14-dev)
missing=()
for p in "${fuzz_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "fuzz: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "fuzz: installing ${missing[*]}"
  apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSUITE_FUZZ=ON -DSUITE_BENCH=OFF >/dev/null
manifest=$build/fuzz-targets.txt
if [ ! -s "$manifest" ]; then
  echo "fuzz: no fuzz targets in the build" >&2
  exit 1
fi
if [ "$list" = 1 ]; then
  cut -d' ' -f1 "$manifest"
  exit 0
fi
cmake --build "$build" -j "$jobs" --target suite_fuzz_targets

declare -A wanted=()
for n in "$@"; do wanted[$n]=1; done
failed=()
ran=0
while read -r name seeds timeout; do
  if [ $# -ne 0 ] && [ -z "${wanted[$name]:-}" ]; then
    continue
  fi
  unset "wanted[$name]"
  work=$build/fuzz/$name
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -n "$seeds"/* "$work/corpus/" 2>/dev/null || true
  echo "fuzz: $name for ${seconds}s"
  # New inputs go to the first corpus folder (the work copy); the seeds are read as well.
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/bin/$name" -max_total_time="$seconds" -timeout="${timeout:-25}" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" \
    >"$work/log.txt" 2>&1; then
    echo "fuzz: $name clean ($(find "$work/corpus" -type f | wc -l) inputs in its corpus)"
  else
    echo "fuzz: $name FAILED, see $work/log.txt and $work/artifacts/" >&2
    failed+=("$name")
  fi
  ran=$((ran + 1))
done <"$manifest"

for n in "${!wanted[@]}"; do
  echo "fuzz: no target named $n (bash scripts/fuzz.sh -l lists them)" >&2
  failed+=("$n")
done
[ "$ran" -eq 0 ] && [ ${#failed[@]} -eq 0 ] && { echo "fuzz: nothing to run" >&2; exit 1; }
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: $ran target(s) clean for ${seconds}s each"
