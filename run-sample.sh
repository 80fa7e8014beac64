#!/usr/bin/env bash
# Builds KORANTIX and runs it on a fresh copy of the sample board in sample/board, then shows
# the updated usage screen.  The committed sample files are never touched.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cmake --preset release >/dev/null
cmake --build --preset release --target KORANTIX >/dev/null
# Every directory on the way must have a valid DOS name (8.3), as the board directory must.
board=$(mktemp -d /tmp/veldor.XXX)
cp -R "$here/sample/board/." "$board/"
echo "Sample board copied to $board"
echo
( cd "$board" && "$here/build/release/updater/KORANTIX" ) && status=0 || status=$?
echo
echo "KORANTIX exited with status $status.  The usage screen $board/DISPLAY/VELDOR.BBS now reads:"
echo
tr -d '\r' < "$board/DISPLAY/VELDOR.BBS"
exit "$status"
