#!/bin/sh
# Runs PROGRAM [ARGS...] in a network namespace of its own with only the loopback
# up: nothing it starts can reach another machine, and 127.0.0.1 still works among
# what it starts. Where no such namespace can be made (no root and no user
# namespaces), says so and ends with 77, which CTest counts as skipped.
#   without-network.sh PROGRAM [ARGS...]
set -eu
ip=$(command -v ip || echo /usr/sbin/ip)
for flags in -n -rn; do
  if unshare $flags "$ip" link set lo up 2>/dev/null; then
    exec unshare $flags sh -c '"$0" link set lo up && exec "$@"' "$ip" "$@"
  fi
done
echo "No network namespace can be made here: skipped." >&2
exit 77
