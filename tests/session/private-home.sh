#!/bin/sh
# Runs one test program in a home of its own: HOME and the XDG folders under a new
# temporary folder, removed when it ends. The program's settings, library, caches
# and Inbox then never reach the home of whoever runs the tests, and no test reads
# what an earlier one left there (a stand-in's address in the settings, say). A
# test that sets up a home of its own still does so inside this one.
#
#   private-home.sh COMMAND [ARGUMENT...]
home=$(mktemp -d "${TMPDIR:-/tmp}/brevanto-home-XXXXXX") || exit 1
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache"
# Mesa's compiled shaders are the machine's, not the person's: kept between tests.
: "${MESA_SHADER_CACHE_DIR:=${TMPDIR:-/tmp}/brevanto-test-mesa-cache}"
export MESA_SHADER_CACHE_DIR
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" "$@"
status=$?
rm -rf "$home"
exit $status
