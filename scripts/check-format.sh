#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as .clang-format says, and names
# the files that are not. `scripts/check-format.sh --fix` lays them out.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter="${CLANG_FORMAT:-clang-format-14}"
if ! command -v "$formatter" > /dev/null; then
  echo "check-format: $formatter is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find apps bench fuzz packaging src tests -path '*/node_modules' -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -type f -print0)
fi
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 50 "$formatter" -i
  exit 0
fi
# Each worker names the files it finds laid out otherwise, one short line each.
bad="$(printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 50 sh -c '
  for f; do "$0" --dry-run --Werror "$f" > /dev/null 2>&1 || echo "$f"; done' "$formatter" | sort)"
if [ -n "$bad" ]; then
  echo "These files are not laid out as .clang-format says (scripts/check-format.sh --fix lays them out):"
  echo "$bad"
  exit 1
fi
echo "All ${#files[@]} C++ files follow .clang-format."
