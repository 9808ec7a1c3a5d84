#!/usr/bin/env bash
# Installs what the machine lacks, builds the release and debug (ASan + UBSan)
# presets and the Windows cross-build (its tests run under Wine), and runs
# every test of each, then short fuzz runs.  Ends with one
# summary line: "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
status=0
passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for preset in release debug windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if ! ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"; then status=1; fi
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ -z "$summary" ]]; then status=1; continue; fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done
fuzz_seconds=${SFX_FUZZ_SECONDS:-60}
if ! ./scripts/fuzz.sh "$fuzz_seconds"; then
  failed=$((failed + 1))  # a fuzz finding counts as one failed test
  status=1
fi
echo "test.sh: $passed passed, $failed failed"
exit $status
