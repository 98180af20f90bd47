#!/usr/bin/env bash
# Runs the program on the examples in examples/, so that a newcomer sees it work.
set -euo pipefail
bin="$1"
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

echo "== brevanto timeline examples/timeline.json"
"$bin" timeline examples/timeline.json

echo "== brevanto apply --timeline examples/timeline.json --ops examples/ops.json --words examples/words.json"
"$bin" apply --timeline examples/timeline.json --ops examples/ops.json --words examples/words.json

echo "== brevanto info examples/demo.brevn"
"$bin" info examples/demo.brevn

echo "== brevanto captions examples/demo.brevn --srt"
"$bin" captions examples/demo.brevn --srt

echo "== brevanto cleanup examples/demo.brevn"
"$bin" cleanup examples/demo.brevn

# A short spoken example, rendered into the build folder at run time.
spoken="$(dirname "$bin")/spoken-example.wav"
espeak-ng -v en-us+m1 -s 140 -w "$spoken" "Hello, and welcome to the show."
echo "== brevanto transcribe $spoken   (said: \"Hello, and welcome to the show.\")"
"$bin" transcribe "$spoken"

# Editing a project changes its edit.json: work on a copy in the build folder.
project="$(dirname "$bin")/demo.brevn"
rm -rf "$project" && cp -r examples/demo.brevn "$project"
echo "== brevanto apply $project examples/demo-ops.json"
"$bin" apply "$project" examples/demo-ops.json

echo "== brevanto versions examples/demo.brevn"
"$bin" versions examples/demo.brevn

# The example project with real media (made in the build folder, once): its plan,
# and a frame of its edit inside the zoom that follows the pointer.
build="$(cd "$(dirname "$bin")/../.." && pwd)"
scripts/make-example-project.sh "$build/examples"
example="$build/examples/example.brevn"
echo "== brevanto dump-plan $example"
"$bin" dump-plan "$example"
echo "== brevanto render-frame $example --at 16000 --out $build/example-frame.png --overwrite"
"$bin" render-frame "$example" --at 16000 --out "$build/example-frame.png" --overwrite
