#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/deps.txt that are not installed yet,
# then fetches the npm packages listed in scripts/npm-sources.txt.
# Idempotent and non-interactive; runs apt-get update at most once, and only when
# something is missing.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
list="$here/deps.txt"

# Names that an installed package provides count as installed (a Node.js package
# that carries its own npm provides "npm"): installing them would replace it.
provided="$(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
  awk -F'|' '$1 ~ /^ii/ { print $2 }' | tr ',' '\n' | sed -E 's/\(.*\)//; s/[[:space:]]//g' | sort -u)"

missing=()
while read -r line; do
  pkg="${line%%#*}"
  pkg="$(echo "$pkg" | tr -d '[:space:]')"
  [ -z "$pkg" ] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' &&
     ! grep -qxF "$pkg" <<<"$provided"; then
    missing+=("$pkg")
  fi
done < "$list"

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

"$here/fetch-npm-sources.sh"
