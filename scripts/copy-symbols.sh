#!/usr/bin/env bash
# Copies the symbols the design kit takes from the icon set that
# tests/support/symbols pins (installed by scripts/install-deps.sh) into
# src/design/symbols under the names the views ask for. The table below is the one
# list of them; the copies are committed, so a build needs no npm.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
icons="$here/../tests/support/symbols/node_modules/lucide-static/icons"
out="$here/../src/design/symbols"

# design-kit name        icon-set name
table='
paperclip                paperclip
at                       at-sign
cpu                      cpu
arrow.up                 arrow-up
arrow.turn.down.right    corner-down-right
checkmark                check
exclamationmark.circle   circle-alert
web.camera               webcam
person.crop.square       square-user
rectangle.split.2x1      columns-2
hand.raised              hand
rectangle.on.rectangle   copy
rectangle.split.1x2      rows-2
person.fill.viewfinder   scan-face
square.stack.3d.up       layers
plus                     plus
pencil                   pencil
paintpalette             palette
photo.on.rectangle       images
laptopcomputer.and.iphone laptop
shippingbox              package
person.2.wave.2          users
sparkles.tv              tv
circle.dotted            circle-dashed
slider.horizontal.3      sliders-horizontal
house                    house
calendar                 calendar
chart.bar.xaxis          chart-column
square.grid.2x2          layout-grid
gearshape                settings
sdcard                   memory-stick
mappin                   map-pin
tortoise                 turtle
circle.lefthalf.filled   contrast
airplane                 plane
arrow.right              arrow-right
arrow.up.forward         arrow-up-right
arrow.down.forward       arrow-down-right
rotate.3d                rotate-3d
arrow.down.to.line       arrow-down-to-line
figure.walk              footprints
arrow.down.right.and.arrow.up.left minimize-2
arrow.left.and.right     move-horizontal
arrow.up.and.down        move-vertical
arrow.trianglehead.2.clockwise.rotate.90 rotate-cw
arrow.up.circle          circle-arrow-up
arrow.forward.circle     circle-arrow-right
arrow.right.circle       circle-arrow-right
arrow.up.backward.circle circle-arrow-out-up-left
person.crop.square.filled.and.at.rectangle contact
megaphone                megaphone
ellipsis.circle          circle-ellipsis
sparkles                 sparkles
text.badge.star          text-quote
chart.bar                chart-column
chart.xyaxis.line        chart-line
chart.pie                chart-pie
circle.dashed            circle-dashed
chart.dots.scatter       chart-scatter
chart.bar.doc.horizontal chart-bar
number                   hash
gauge.with.needle        gauge
map                      map
tablecells               table
arrow.counterclockwise   rotate-ccw
minus                    minus
sunrise.fill             sunrise
sunset.fill              sunset
sun.horizon.fill         haze
camera                   camera
doc.text                 file-text
checkmark.square.fill    square-check
tree                     trees
water.waves              waves
building.2               building-2
cup.and.saucer           coffee
sofa                     sofa
building.columns         landmark
desktopcomputer          monitor
plus.circle              circle-plus
camera.on.rectangle      aperture
battery.75percent        battery-medium
airplane.circle          plane-takeoff
doc.richtext             file-type
location.north.line      navigation-2
chevron.right            chevron-right
magnifyingglass          search
'

if [ ! -d "$icons" ]; then
  echo "The icon set is not installed: run scripts/install-deps.sh first." >&2
  exit 1
fi
while read -r name icon; do
  [ -z "${name:-}" ] && continue
  cp "$icons/$icon.svg" "$out/$name.svg"
done <<<"$table"
# The licence asks that its notice travel with the copies.
cp "$icons/../LICENSE" "$out/LICENSE-icons.txt"
