#!/bin/sh
# A new person's first connect and publish, from a terminal, with a keyring of
# their own (run by run-with-keyring.sh present) and every platform address on the
# scripted stand-in of Google, YouTube, X, Bluesky, Mastodon (over https, with an
# authority made for the walk and named by SSL_CERT_FILE) and Vimeo on 127.0.0.1:
#   publish-walk.sh BREVANTO
# The browser is a stand-in for xdg-open that follows the authorize page's redirect
# back to the program, as a person who allowed the sign-in. Checks that the channel
# is listed, that its tokens are in the keyring and not in accounts.json, and that
# the bytes each platform received are the file's.
set -eu
brevanto="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$TMPDIR/walk"
mkdir -p "$work/stand-in" "$work/bin"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" -addext "basicConstraints=critical,CA:TRUE" 2>/dev/null
export SSL_CERT_FILE="$work/cert.pem"
python3 "$here/social-stand-in.py" "$work/stand-in" "$work/cert.pem" "$work/key.pem" &
stand_in=$!
trap 'kill $stand_in 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -f "$work/stand-in/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/stand-in/port")"
tls_port="$(cat "$work/stand-in/tls-port")"

cat >"$work/bin/xdg-open" <<OPEN
#!/bin/sh
curl -sS -L --cacert "$work/cert.pem" -o "$work/landed.html" "\$1" &
OPEN
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

mkdir -p "$XDG_CONFIG_HOME/Brevanto"
{
  echo "[General]"
  echo "publishing.googleClientID=walk-client.apps.googleusercontent.com"
  echo "publishing.xClientID=walk-x-client"
  for name in google.authorize google.token youtube.api youtube.upload youtube.analytics youtube.web x.authorize x.api x.web \
    bluesky.entry bluesky.video bluesky.web vimeo.api meta.graph meta.web meta.upload; do
    echo "publishing.endpoint.$name=$base"
  done
} >"$XDG_CONFIG_HOME/Brevanto/Brevanto.conf"

echo "== brevanto accounts connect youtube"
"$brevanto" accounts connect youtube
grep -q "You're signed in." "$work/landed.html"
echo "== brevanto accounts list"
"$brevanto" accounts list | tee "$work/list.txt"
grep -q "Walk Channel (@walkchannel)" "$work/list.txt"
accounts="$XDG_DATA_HOME/Brevanto/accounts.json"
youtube_id="$(jq -r '.[] | select(.platform == "youtube") | .id' "$accounts")"
echo "== accounts.json holds no token"
jq . "$accounts"
! grep -q "ya29.walk\|1//walk" "$accounts"
echo "== the keyring holds the credential"
secret-tool search --all user "social.$youtube_id" 2>&1 | grep -q "ya29.walk"

video="$work/talk.mp4"
ffmpeg -v error -f lavfi -i testsrc=size=1280x720:rate=30:duration=4 -f lavfi -i sine=duration=4 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$video"
# Large enough for two YouTube pieces and three X segments.
head -c 9000000 /dev/urandom >>"$video"

echo "== brevanto publish to YouTube"
"$brevanto" publish "$video" --account "$youtube_id" --title "Walk video" --text "From the walk" --tag walk \
  --privacy unlisted | tee "$work/youtube.txt"
tail -n 1 "$work/youtube.txt" | grep -qx "$base/watch?v=WALKVID"
[ "$(sha256sum <"$video")" = "$(sha256sum <"$work/stand-in/youtube.bin")" ]

echo "== brevanto accounts connect x"
rm -f "$work/landed.html"
"$brevanto" accounts connect x
x_id="$(jq -r '.[] | select(.platform == "x") | .id' "$accounts")"
echo "== brevanto publish to X"
"$brevanto" publish "$video" --account "$x_id" --text "From the walk" --tag walk | tee "$work/x.txt"
tail -n 1 "$work/x.txt" | grep -qx "$base/i/web/status/1880000000000000001"
[ "$(sha256sum <"$video")" = "$(sha256sum <"$work/stand-in/x.bin")" ]

echo "== brevanto accounts connect bluesky, the app password on standard input"
printf 'walk-app-password\n' | "$brevanto" accounts connect bluesky --handle " @walk.bsky.social"
bluesky_id="$(jq -r '.[] | select(.platform == "bluesky") | .id' "$accounts")"
! grep -q "walk-app-password\|bsky-access" "$accounts"
echo "== brevanto publish to Bluesky"
text="$(printf 'From the walk \360\237\232\266 https://brevanto.app.')"
"$brevanto" publish "$video" --account "$bluesky_id" --text "$text" --tag walk \
  | tee "$work/bluesky.txt"
tail -n 1 "$work/bluesky.txt" | grep -qx "$base/profile/walk.bsky.social/post/3kwalk"
[ "$(sha256sum <"$video")" = "$(sha256sum <"$work/stand-in/bluesky.bin")" ]
echo "== the Bluesky record's facets, as the stand-in received them"
jq -c '.record.facets' "$work/stand-in/bluesky-record.json"
[ "$(jq -r '.record.facets[0].features[0].tag' "$work/stand-in/bluesky-record.json")" = walk ]
[ "$(jq -r '.record.facets[0].index.byteStart' "$work/stand-in/bluesky-record.json")" = 42 ]
[ "$(jq -r '.record.facets[1].features[0].uri' "$work/stand-in/bluesky-record.json")" = "https://brevanto.app" ]
[ "$(jq -r '.record.facets[1].index | "\(.byteStart)-\(.byteEnd)"' "$work/stand-in/bluesky-record.json")" = 19-39 ]

echo "== brevanto accounts connect mastodon"
rm -f "$work/landed.html"
"$brevanto" accounts connect mastodon --server "https://127.0.0.1:$tls_port/about"
grep -q "You're signed in." "$work/landed.html"
mastodon_id="$(jq -r '.[] | select(.platform == "mastodon") | .id' "$accounts")"
echo "== brevanto publish to Mastodon"
"$brevanto" publish "$video" --account "$mastodon_id" --text "From the walk" --tag walk | tee "$work/mastodon.txt"
tail -n 1 "$work/mastodon.txt" | grep -qx "https://127.0.0.1:$tls_port/@walk/110"
[ "$(sha256sum <"$video")" = "$(sha256sum <"$work/stand-in/mastodon.bin")" ]
! ls "$TMPDIR" | grep -q "^upload-"

echo "== brevanto accounts connect vimeo, the token on standard input"
printf 'vimeo-walk-token\n' | "$brevanto" accounts connect vimeo
vimeo_id="$(jq -r '.[] | select(.platform == "vimeo") | .id' "$accounts")"
echo "== brevanto publish to Vimeo"
"$brevanto" publish "$video" --account "$vimeo_id" --title "Walk video" --text "From the walk" | tee "$work/vimeo.txt"
tail -n 1 "$work/vimeo.txt" | grep -qx "$base/900"
[ "$(sha256sum <"$video")" = "$(sha256sum <"$work/stand-in/vimeo.bin")" ]
echo "== every post went through the queue in posts.json, live with its address"
posts="$(dirname "$accounts")/posts.json"
[ "$(jq '[.[] | select(.status == "live" and .approved and .createdBy == "you" and (.url | length) > 0)] | length' "$posts")" = 5 ]
echo "== a post for later waits in the queue for the running program"
"$brevanto" publish "$video" --account "$x_id" --text "Later" --at 2030-05-01T09:30:00Z | tee "$work/later.txt"
grep -qx "Scheduled for 2030-05-01T09:30:00Z; Brevanto publishes it then while it runs." "$work/later.txt"
[ "$(jq -r '.[] | select(.text == "Later") | .status' "$posts")" = scheduled ]
"$brevanto" accounts list
echo "== the walk went as a person would see it"
