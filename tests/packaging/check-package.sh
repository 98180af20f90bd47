#!/usr/bin/env bash
# Builds the .deb from the build folder's install rules and checks it as a
# packager and a person installing it would: lintian without errors, the launcher
# entry and the AppStream metainfo valid, the icon in every size, the project
# folder's MIME type known to shared-mime-info, the program running from where it
# was installed. apt resolves its dependencies on this system; under CI (as root)
# it is really installed with apt and removed again.
#
# Each step is a test of its own, side by side on the one package the first makes:
#   check-package.sh build BUILD_FOLDER WORK_FOLDER VERSION   (makes WORK_FOLDER/out/*.deb)
#   check-package.sh lintian WORK_FOLDER VERSION
#   check-package.sh contents WORK_FOLDER VERSION
#   check-package.sh apt WORK_FOLDER VERSION
set -euo pipefail

step="${1:?build, lintian, contents or apt}"
shift
if [ "$step" = build ]; then
  build="${1:?the build folder}"
  shift
fi
work="${1:?a folder for the package}"
version="${2:?the version}"
id=com.morvalen.Brevanto

if [ "$step" = build ]; then
  rm -rf "$work"
  mkdir -p "$work"
  cd "$build"
  cpack -G DEB -B "$work/out" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
fi
deb="$(ls "$work"/out/brevanto_"$version"_*.deb)"

case "$step" in
  build)
    echo "built $(basename "$deb")"
    ;;

  lintian)
    # Errors fail; warnings and notes are shown.
    status=0
    lintian --fail-on error --tag-display-limit 0 "$deb" || status=$?
    [ "$status" -eq 0 ] || { echo "lintian found errors (status $status)"; exit 1; }
    ;;

  contents)
    root="$work/contents"
    rm -rf "$root"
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
    rm -rf "$mime"
    mkdir -p "$mime/packages"
    cp "$root/usr/share/mime/packages/brevanto-project.xml" "$mime/packages/"
    update-mime-database "$mime"
    grep -q '^50:application/x-brevanto-project:\*\.brevn$' "$mime/globs2"

    # The ComfyUI page's web view lies beside the whole program, which loads it from there.
    test -f "$root/usr/libexec/brevanto-comfy-page.so"

    # The program runs from where the package puts it.
    shown="$("$root/usr/bin/brevanto" --version)"
    [ "$shown" = "brevanto $version" ] || { echo "installed program says: $shown"; exit 1; }
    ;;

  apt)
    # Every dependency can be had here; under CI it is installed for real.
    apt-get install -s -q "$deb" > "$work/apt-simulated.log" || { cat "$work/apt-simulated.log"; exit 1; }
    if [ "${CI:-}" = "true" ] && [ "$(id -u)" -eq 0 ]; then
      export DEBIAN_FRONTEND=noninteractive
      apt-get install -y -q "$deb"
      shown="$(/usr/bin/brevanto --version)"
      apt-get remove -y -q brevanto
      [ "$shown" = "brevanto $version" ] || { echo "the installed program says: $shown"; exit 1; }
      echo "installed with apt and removed again"
    fi
    ;;

  *)
    echo "no step $step" >&2
    exit 2
    ;;
esac
echo "the package passes its $step step"
