#!/usr/bin/env bash
# Runs the program on the examples in examples/, so that a newcomer sees it work.
set -euo pipefail
bin="$1"
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

echo "== brevanto timeline examples/timeline.json"
"$bin" timeline examples/timeline.json

echo "== brevanto info examples/demo.brevn"
"$bin" info examples/demo.brevn
echo "== brevanto versions examples/demo.brevn"
"$bin" versions examples/demo.brevn
