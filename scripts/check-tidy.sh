#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the program's and the
# tools' sources (not the tests, fuzz targets or benchmarks) as the build in
# BUILD_DIR compiles them, from its compile_commands.json, several files at
# once.  Lists the findings and fails on any.  Registered with ctest in the
# release build, so ./scripts/test.sh runs it.  Usage: check-tidy.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: check-tidy.sh BUILD_DIR}" && pwd -P)
cd "$(dirname "$0")/.."
root=$(pwd -P)
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "check-tidy: $build has no compile_commands.json" >&2
  exit 1
fi
jobs=$(nproc)
((jobs > 6)) && jobs=6
# Every source under the root but tests/, fuzz/, bench/ and build output.
escaped=$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')
files="^$escaped/(?!(tests|fuzz|bench|build)/)"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# (run-clang-tidy asks for colours whatever the output is; they are dropped.)
if ! run-clang-tidy -p "$build" -j "$jobs" -quiet -extra-arg=-Wno-unknown-warning-option \
    "$files" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' >"$log"; then
  grep -E -A3 '(warning|error):' "$log" || cat "$log"
  echo "check-tidy: clang-tidy found the faults above" >&2
  exit 1
fi
checked=$(grep -c '^clang-tidy' "$log" || true)
if ((checked == 0)); then
  echo "check-tidy: no source of $root in $build/compile_commands.json" >&2
  exit 1
fi
echo "check-tidy: $checked files, no findings"
