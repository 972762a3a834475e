#!/bin/sh
# Runs one test program (or its test listing) with a scratch folder of its own, so that test
# cases running in parallel never share files. The folder is kept when the run fails. The user's
# configuration folder moves there too: Qt's file dialogs remember their last folder and history
# in it, which would otherwise carry one test's folders into the next and into the user's home.
base=$1
shift
mkdir -p "$base" || exit 1
dir=$(mktemp -d "$base/run.XXXXXX") || exit 1
SUITE_TEST_SCRATCH=$dir
NVR_REGISTRY_DIR=$dir/registry
XDG_CONFIG_HOME=$dir/config
export SUITE_TEST_SCRATCH NVR_REGISTRY_DIR XDG_CONFIG_HOME
"$@"
rc=$?
[ "$rc" -eq 0 ] && rm -rf "$dir"
exit "$rc"
