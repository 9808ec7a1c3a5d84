#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60) under ASan and UBSan.  What a
# run finds (crash-, leak-, timeout-, oom- files) and its log go under
# build/fuzz/, never into the work tree.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
status=0
for dir in fuzz/*/; do
  name=$(basename "$dir")
  bin=build/fuzz/bin/fuzz_$name
  [[ -x "$bin" ]] || continue
  work=$(mktemp -d)
  cp -r "$dir/corpus/." "$work/" 2>/dev/null || true
  dict=()
  [[ -f "$dir/dictionary.txt" ]] && dict=(-dict="$dir/dictionary.txt")
  echo "== fuzz $name for ${seconds}s"
  artifacts=build/fuzz/artifacts/$name
  mkdir -p "$artifacts"
  if ! "$bin" "${dict[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" > "build/fuzz/$name.log" 2>&1; then
    echo "fuzz target $name failed:"; tail -n 40 "build/fuzz/$name.log"; status=1
  else
    grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec|cov:' "build/fuzz/$name.log" | tail -n 3
  fi
  rm -rf "$work"
done
exit $status
