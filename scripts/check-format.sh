#!/usr/bin/env bash
# Checks that every tracked C and C++ file is as clang-format (with the
# repository's .clang-format) would write it; lists the differences otherwise.
# Registered with ctest, so ./scripts/test.sh counts it as a test.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp'; }
else
  list() { find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
    -o -name '*.h' -o -name '*.hpp' \) -print0; }
fi
if ! list | xargs -0 -r clang-format --dry-run -Werror; then
  echo "check-format: the files above differ from what clang-format makes of them" >&2
  exit 1
fi
