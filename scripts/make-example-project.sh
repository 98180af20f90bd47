#!/usr/bin/env bash
# Makes the example project with real media, in a folder of the build (never in the
# sources): a 30 s 1080p30 screen recording from ffmpeg's test sources with a pointer
# path and clicks in events.jsonl, a 720p camera track, speech rendered by espeak-ng
# as the microphone track, its transcript, manifest and an edit with three segments
# (one at 1.5x), two zooms (one following the pointer), a round mirrored camera
# bubble and a gradient backdrop with padding and a shadow.
#
#   scripts/make-example-project.sh OUTPUT_FOLDER   -> OUTPUT_FOLDER/example.brevn
#
# The result is the same on every run; a second run finds it made and does nothing.
# Calls running at the same time wait for each other.
set -euo pipefail

out="${1:?usage: make-example-project.sh OUTPUT_FOLDER}"
mkdir -p "$out"
project="$out/example.brevn"
version="example-project 4"

exec 9>"$out/.example-project.lock"
flock 9
if [ -f "$project/.made" ] && [ "$(cat "$project/.made")" = "$version" ]; then
  exit 0
fi

work="$(mktemp -d "$out/.example-XXXXXX")"
trap 'rm -rf "$work"' EXIT
p="$work/example.brevn"
mkdir -p "$p/cursors"
ff=(ffmpeg -nostdin -v error -y)

# Pictures: a screen of test patterns and a camera, encoded at the same time.
"${ff[@]}" -f lavfi -i "testsrc2=s=1920x1080:r=30:d=30" -c:v libx264 -preset ultrafast -crf 26 -threads 6 \
  -pix_fmt yuv420p -movflags +faststart "$p/screen.mov" &
screen=$!
"${ff[@]}" -f lavfi -i "smptehdbars=s=1280x720:r=30:d=30,drawbox=x='540+300*sin(t)':y=160:w=200:h=400:c=0xF0C8A0@0.9:t=fill" -c:v libx264 -preset ultrafast -crf 26 -threads 6 \
  -pix_fmt yuv420p -movflags +faststart "$p/camera.mov" &
camera=$!

# The pointer's picture: a white arrow with a dark outline, its tip at (1, 1).
"${ff[@]}" -f lavfi -i "color=c=black@0:s=24x32,format=rgba" -frames:v 1 \
  -vf "geq=r='255*gte(X,2.5)*gte(Y,X+2)*lte(Y,23-(X-1)/2)':g='255*gte(X,2.5)*gte(Y,X+2)*lte(Y,23-(X-1)/2)':b='255*gte(X,2.5)*gte(Y,X+2)*lte(Y,23-(X-1)/2)':a='255*gte(X,1)*gte(Y,X)*lte(Y,25-(X-1)/2)'" \
  "$p/cursors/arrow.png"

# Speech: one phrase per slot of the 30 s, each spoken from the slot's start.
starts=(1.0 5.0 10.5 16.0 21.0 26.0)
phrases=(
  "Welcome to this short tour of the editor."
  "First we open the project settings and pick a backdrop."
  "Then we click on the timeline to place a zoom."
  "The camera sits in a round bubble in the corner."
  "Finally we export the video and share it."
  "Thanks for watching."
)
words="$work/words.tsv"
: >"$words"
inputs=()
filters=""
for i in "${!phrases[@]}"; do
  espeak-ng -v en-us -s 165 -w "$work/phrase$i.wav" "${phrases[$i]}"
  length=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$work/phrase$i.wav")
  next=$([ "$i" -lt $((${#starts[@]} - 1)) ] && echo "${starts[$((i + 1))]}" || echo 30)
  slot=$(awk -v a="${starts[$i]}" -v b="$next" 'BEGIN { printf "%.3f", b - a }')
  # Words share the phrase's sound by their letters.
  awk -v start="${starts[$i]}" -v spoken="$length" -v text="${phrases[$i]}" 'BEGIN {
    n = split(text, w, " "); total = 0
    for (k = 1; k <= n; k++) total += length(w[k]) + 1
    at = start * 1000; per = spoken * 1000 / total
    for (k = 1; k <= n; k++) {
      span = (length(w[k]) + 1) * per
      printf "%s\t%d\t%d\n", w[k], at, at + span - 0.3 * per
      at += span
    }
  }' >>"$words"
  inputs+=(-i "$work/phrase$i.wav")
  filters+="[$i:a]aresample=48000,apad=whole_dur=${slot}[s$i];"
done
lead=$(echo "${starts[0]}" | awk '{ printf "%d", $1 * 1000 }')
concat=""
for i in "${!phrases[@]}"; do concat+="[s$i]"; done
"${ff[@]}" "${inputs[@]}" -filter_complex \
  "${filters}${concat}concat=n=${#phrases[@]}:v=0:a=1,adelay=${lead}:all=1,atrim=0:30,aformat=channel_layouts=mono[a]" \
  -map "[a]" -c:a aac -b:a 96k "$p/mic.mov"

# The transcript from the words' times.
awk -F'\t' 'BEGIN { printf "{\"engine\":\"apple\",\"locale\":\"en-US\",\"source\":\"microphone\",\"version\":1,\"words\":[" }
  { gsub(/"/, "\\\"", $1); printf "%s{\"confidence\":0.95,\"endMs\":%d,\"startMs\":%d,\"text\":\"%s\"}", (NR > 1 ? "," : ""), $3, $2, $1 }
  END { printf "]}\n" }' "$words" >"$p/transcript.json"

# The pointer: a slow loop over the screen sampled at 60 Hz, with eight clicks.
awk 'BEGIN {
  printf "{\"t\":0,\"kind\":\"cursor\",\"cursor\":\"arrow\",\"hotX\":1,\"hotY\":1,\"width\":12,\"height\":16}\n"
  clicks["3.2"] = 1; clicks["7.5"] = 1; clicks["11.0"] = 1; clicks["12.4"] = 1
  clicks["17.8"] = 1; clicks["22.3"] = 1; clicks["24.6"] = 1; clicks["28.1"] = 1
  for (i = 0; i <= 1800; i++) {
    t = i / 60
    x = 960 + 700 * sin(t * 0.45) ; y = 540 + 380 * sin(t * 0.8 + 1)
    # The pointer rests a moment around each click.
    printf "{\"t\":%.4f,\"kind\":\"move\",\"x\":%.1f,\"y\":%.1f}\n", t, x, y
    key = sprintf("%.1f", t)
    if ((key in clicks) && (i % 6 == 0)) {
      printf "{\"t\":%.4f,\"kind\":\"down\",\"button\":0,\"x\":%.1f,\"y\":%.1f}\n", t, x, y
      printf "{\"t\":%.4f,\"kind\":\"up\",\"button\":0,\"x\":%.1f,\"y\":%.1f}\n", t + 0.08, x, y
      delete clicks[key]
    }
  }
}' >"$p/events.jsonl"

canvas='{"aspect":"source","backdrop":{"gradient":{"_0":"dusk"}},"cornerRadius":0.02,"defaultLayout":"pip","padding":0.06,"shadow":true}'
bubble='{"corner":"bottomRight","mirrored":true,"shape":"circle","size":"medium"}'

cat >"$p/manifest.json" <<EOF
{
  "appVersion": "0.1",
  "bubble": $bubble,
  "cameraName": "Test camera",
  "cameraSize": {"height": 720, "width": 1280},
  "canvas": $canvas,
  "createdAt": "2026-03-05T13:07:09Z",
  "displayName": "Example screen",
  "droppedFrames": 0,
  "duration": 30,
  "framesPerSecond": 30,
  "geometry": {"screenRect": [[0, 0], [1920, 1080]], "videoSize": [1920, 1080]},
  "pauseCount": 0,
  "preset": "high",
  "screenSize": {"height": 1080, "width": 1920},
  "tracks": ["screen", "camera", "microphone"],
  "version": 1
}
EOF

cat >"$p/edit.json" <<EOF
{
  "bubble": $bubble,
  "cameraHidesInSilence": false,
  "canvas": $canvas,
  "cursor": {"hidesWhenIdle": false, "isVisible": true, "scale": 1.5, "showsClicks": true, "smoothing": 0.6},
  "timeline": {
    "markers": [],
    "segments": [
      {"id": "s1", "sourceStartMs": 0, "sourceEndMs": 8000, "speed": 1},
      {"id": "s2", "sourceStartMs": 10000, "sourceEndMs": 19000, "speed": 1.5},
      {"id": "s3", "sourceStartMs": 20000, "sourceEndMs": 30000, "speed": 1}
    ],
    "sourceDurationMs": 30000,
    "tracks": [],
    "zooms": [
      {"centerX": 0.7, "centerY": 0.3, "followsCursor": false, "id": "z1", "scale": 2, "sourceEndMs": 7000, "sourceStartMs": 3000},
      {"centerX": 0.5, "centerY": 0.5, "followsCursor": true, "id": "z2", "scale": 2, "sourceEndMs": 27000, "sourceStartMs": 21000}
    ]
  },
  "version": 1,
  "voiceCleanup": false,
  "zoomMotionBlur": false
}
EOF

wait "$screen" "$camera"
echo "$version" >"$p/.made"
rm -rf "$project"
mv "$p" "$project"
echo "Made $project"
