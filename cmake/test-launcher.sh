#!/bin/sh
# Runs one test program (or its test listing) with a scratch folder of its own, so that test
# cases running in parallel never share files. The folder is kept when the run fails.
base=$1
shift
mkdir -p "$base" || exit 1
dir=$(mktemp -d "$base/run.XXXXXX") || exit 1
SUITE_TEST_SCRATCH=$dir
NVR_REGISTRY_DIR=$dir/registry
export SUITE_TEST_SCRATCH NVR_REGISTRY_DIR
"$@"
rc=$?
[ "$rc" -eq 0 ] && rm -rf "$dir"
exit "$rc"
