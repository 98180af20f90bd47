#!/usr/bin/env bash
# Fetches the npm package tarballs listed in scripts/npm-sources.txt into .cache/npm/
# of the source tree, with the npm client (no install, no scripts), and keeps each
# only when its SHA-512 is the integrity pinned in the list. A tarball already there
# with that integrity is kept; one without it is fetched again. Idempotent.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
list="$here/npm-sources.txt"
cache="$(dirname "$here")/.cache/npm"

# The integrity of a file as npm writes it: "sha512-" and the digest in base64.
integrity() {
  local hex
  hex="$(sha512sum "$1" | cut -d' ' -f1 | sed 's/../\\x&/g')"
  echo "sha512-$(printf '%b' "$hex" | base64 -w0)"
}

mkdir -p "$cache"
while read -r name version pinned rest; do
  [ -z "${name:-}" ] || [ "${name:0:1}" = "#" ] && continue
  if [ -z "${version:-}" ] || [ "${pinned:0:7}" != "sha512-" ] || [ -n "${rest:-}" ]; then
    echo "scripts/npm-sources.txt: a line must name a package, an exact version and a sha512 integrity: $name" >&2
    exit 1
  fi
  tarball="$cache/$name-$version.tgz"
  if [ -f "$tarball" ] && [ "$(integrity "$tarball")" = "$pinned" ]; then
    continue
  fi
  if ! command -v npm >/dev/null; then
    echo "npm is needed to fetch $name $version (scripts/deps.txt lists it)." >&2
    exit 1
  fi
  echo "Fetching the npm package $name $version"
  work="$(mktemp -d "$cache/.fetch-XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent --ignore-scripts "$name@$version" >/dev/null)
  got="$work/$name-$version.tgz"
  if [ ! -f "$got" ]; then
    echo "npm gave no tarball for $name $version." >&2
    exit 1
  fi
  actual="$(integrity "$got")"
  if [ "$actual" != "$pinned" ]; then
    echo "The tarball of $name $version has the integrity $actual, not the pinned $pinned: it was not kept." >&2
    exit 1
  fi
  mv -f "$got" "$tarball"
  rm -rf "$work"
  trap - EXIT
done < "$list"
