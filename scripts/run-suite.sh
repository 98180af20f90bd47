#!/usr/bin/env bash
# `make test`: installs what is missing, configures, builds, runs every test (the
# desktop tests each in a desktop session of the pool, side by side) and checks that
# the fuzz targets still build with clang; then prints how long each phase took and
# the slowest tests, also when a phase failed.
#
#   scripts/run-suite.sh BUILD_FOLDER JOBS [CMAKE_FLAG...]
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?the build folder}"
jobs="${2:?how many jobs}"
shift 2
cd "$here/.."

phases=()
status=0
log="$build/ctest-output.log"

# Runs one phase, noting its name and seconds; a failed phase ends the run.
phase() {
  local name="$1"
  shift
  local start
  start="$(date +%s%3N)"
  "$@"
  local result=$?
  local ms=$(($(date +%s%3N) - start))
  phases+=("$(printf '%-10s %5d.%d s' "$name" $((ms / 1000)) $((ms % 1000 / 100)))")
  if [ "$result" -ne 0 ]; then
    status="$result"
    summary
    exit "$result"
  fi
}

summary() {
  echo
  echo "Time of each phase:"
  printf '  %s\n' "${phases[@]}"
  if [ -f "$log" ]; then
    echo "The 15 slowest tests:"
    # "  12/3300 Test  #45: Name ......   Passed   12.34 sec"
    sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) [ .*]*[A-Za-z*]+[^0-9]* ([0-9.]+) sec$/\2 \1/p' "$log" |
      sort -rn | head -15 | awk '{ printf "  %7.1f s  %s\n", $1, $2 }'
  fi
}

# The suite in two passes: every test but the desktop ones, then the desktop tests
# side by side, each in a session of the pool, with the machine to themselves (they
# count frames and seconds of sound in real time). Both passes run to their end.
run_tests() {
  mkdir -p "$build"
  local result=0
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 -LE '^desktop$') 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || result=1
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 -L '^desktop$' \
    --resource-spec-file "$PWD/test-resources.json") 2>&1 | tee -a "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || result=1
  return "$result"
}

rm -f "$log"
phase packages scripts/install-deps.sh
configure() { cmake -S . -B "$build" -G Ninja "$@" > /dev/null; }
phase configure configure "$@"
phase build cmake --build "$build" -j "$jobs"
phase tests run_tests
phase fuzz-check make --no-print-directory fuzz-check JOBS="$jobs"
summary
exit "$status"
