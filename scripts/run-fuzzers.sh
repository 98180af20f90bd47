#!/usr/bin/env bash
# Runs each fuzz target of a fuzz build (make fuzz) for a given time, one after
# the other, each on WORKERS processes; prints the runs each made and whether it
# found anything. The committed seeds stay as they are: each target grows a corpus
# of its own in the build folder, and findings go to <build>/fuzz-findings/<name>/.
#   scripts/run-fuzzers.sh BUILD SECONDS WORKERS [TARGET...]
set -uo pipefail
build="$1" seconds="$2" workers="$3"
shift 3
source="$(cd "$(dirname "$0")/.." && pwd)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do targets+=("$(basename "$t" | sed 's/^fuzz_//')"); done
fi

status=0
summary=""
for name in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$name" findings="$build/fuzz-findings/$name" log="$build/fuzz-logs/$name.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  echo "== $name: $seconds s on $workers processes"
  # Each process stops an input after 30 s and past 2 GB.
  (cd "$findings" && "$build/fuzz/fuzz_$name" -fork="$workers" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=2048 -artifact_prefix="$findings/" "$corpus" "$source/fuzz/corpus/$name") >"$log" 2>&1
  result=$?
  runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  found=$(find "$findings" -maxdepth 1 -type f -name 'crash-*' -o -maxdepth 1 -type f -name 'leak-*' -o -maxdepth 1 \
    -type f -name 'timeout-*' -o -maxdepth 1 -type f -name 'oom-*' | wc -l)
  line="$name: ${runs:-0} runs, exit $result, $found findings"
  echo "$line"
  summary+="$line"$'\n'
  if [ "$result" -ne 0 ] || [ "$found" -ne 0 ]; then status=1; fi
done
echo "== summary"
printf '%s' "$summary"
exit $status
