#!/usr/bin/env bash
# Fails when a tracked C++ file differs from the repository's .clang-format; lists the files.
# `scripts/check-format.sh --fix` formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.cc' '*.c' '*.h' '*.hpp')
[ ${#files[@]} -eq 0 ] && exit 0
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# clang-format on batches of files, in parallel: it names each line of a file that differs in a
# warning ("<file>:<line>:<col>: warning: code should be clang-formatted"). A batch, not a file,
# per process: loading clang-format costs more than formatting a file, some three minutes of CPU
# over the tree one file at a time. A clang-format that fails (an unreadable file or style) fails
# the check.
# Each batch writes its own report, so that the warnings of batches running at once never mix.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" sh -c '
    report=$(mktemp "$0/batch.XXXXXX") && clang-format --dry-run "$@" 2>"$report" >/dev/null ||
      { cat "$report" >&2; exit 1; }' "$reports"; then
  echo "check-format: clang-format failed" >&2
  exit 1
fi
mapfile -t bad < <(cat "$reports"/batch.* |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#bad[@]} -ne 0 ]; then
  echo "check-format: ${#bad[@]} file(s) differ from .clang-format (scripts/check-format.sh --fix):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
