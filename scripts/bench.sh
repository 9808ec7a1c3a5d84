#!/usr/bin/env bash
# Runs the benchmarks side by side and writes bench/results/ (a table and a
# plot).  Never run by the tests.  Usage: scripts/bench.sh [REPEAT]
set -euo pipefail
cd "$(dirname "$0")/.."
repeat=${1:-5}
./scripts/install-deps.sh
for pkg in libdeflate-dev gnuplot-nox strace; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$pkg"; }
done
cmake --preset release >/dev/null && cmake --build --preset release -j "$(nproc)"
cmake --preset bench >/dev/null && cmake --build --preset bench -j "$(nproc)"
# The Windows stub, for its dialog under Wine beside its batch mode.
if command -v x86_64-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
  cmake --preset windows >/dev/null && cmake --build --preset windows -j "$(nproc)" --target sfxstub
fi
corpus=${SFX_BENCH_CORPUS:-build/bench/corpus}
python3 bench/corpus/make_corpus.py "$corpus"
python3 bench/run_all.py --corpus "$corpus" --repeat "$repeat" --out bench/results
