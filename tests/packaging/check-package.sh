#!/usr/bin/env bash
# Builds the .deb from the build folder's install rules and checks it as a
# packager and a person installing it would: lintian without errors, the launcher
# entry and the AppStream metainfo valid, the icon in every size, the project
# folder's MIME type known to shared-mime-info, the program running from where it
# was installed. apt resolves its dependencies on this system; under CI (as root)
# it is really installed with apt and removed again.
#
#   check-package.sh BUILD_FOLDER WORK_FOLDER VERSION
set -euo pipefail

build="${1:?the build folder}"
work="${2:?a folder for the package}"
version="${3:?the version}"
id=com.morvalen.Brevanto

rm -rf "$work"
mkdir -p "$work"
cd "$build"
cpack -G DEB -B "$work/out" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/out/brevanto_"$version"_*.deb)"
echo "built $(basename "$deb")"

# Errors fail; warnings and notes are shown. Lintian takes the longest of the
# checks on the built package, so it reads it while the others run; its verdict is
# taken at the end.
lintian --fail-on error --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1 &
lintian_pid=$!
lintian_verdict() {
  local status=0
  wait "$lintian_pid" || status=$?
  trap - EXIT
  cat "$work/lintian.log"
  [ "$status" -eq 0 ] || { echo "lintian found errors (status $status)"; exit 1; }
}
trap 'kill "$lintian_pid" 2>/dev/null || true' EXIT

root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$id.metainfo.xml"
# one project a launch: a file manager opening two projects starts it twice, and
# the second launch hands its project to the running program
grep -qx 'Exec=brevanto %f' "$root/usr/share/applications/$id.desktop"
grep -qx 'MimeType=application/x-brevanto-project;' "$root/usr/share/applications/$id.desktop"

test -f "$root/usr/share/icons/hicolor/scalable/apps/$id.svg"
for size in 16 24 32 48 64 128 256 512; do
  picture="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  file "$picture" | grep -q "PNG image data, $size x $size" || { echo "no ${size}px icon: $(file "$picture")"; exit 1; }
done
test -f "$root/usr/share/doc/brevanto/copyright"

# The project folder's type: a folder whose name ends in .brevn.
mime="$work/mime"
mkdir -p "$mime/packages"
cp "$root/usr/share/mime/packages/brevanto-project.xml" "$mime/packages/"
update-mime-database "$mime"
grep -q '^50:application/x-brevanto-project:\*\.brevn$' "$mime/globs2"

# The ComfyUI page's web view lies beside the whole program, which loads it from there.
test -f "$root/usr/libexec/brevanto-comfy-page.so"

# The program runs from where the package puts it.
shown="$("$root/usr/bin/brevanto" --version)"
[ "$shown" = "brevanto $version" ] || { echo "installed program says: $shown"; exit 1; }

# Every dependency can be had here; under CI it is installed for real.
apt-get install -s -q "$deb" > "$work/apt-simulated.log" || { cat "$work/apt-simulated.log"; exit 1; }
lintian_verdict
if [ "${CI:-}" = "true" ] && [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q "$deb"
  shown="$(/usr/bin/brevanto --version)"
  apt-get remove -y -q brevanto
  [ "$shown" = "brevanto $version" ] || { echo "the installed program says: $shown"; exit 1; }
  echo "installed with apt and removed again"
fi
echo "the package passes"
