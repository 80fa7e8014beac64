#!/usr/bin/env bash
# Builds the programs (the "programs" preset: no tests) and runs a night of the daily job on a
# fresh copy of the sample board in sample/board, then shows the updated usage screen and the
# history's report.  The committed sample files are never touched; the copy is removed at the
# end unless --keep is given.
#
#   ./run-sample.sh [--keep]
#
# Needs CMake, Ninja, g++ and the SQLite headers (for the daily job's history); as root it
# installs whatever of them is missing (apt-get), otherwise it names the one apt-get line to run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
keep=0
[ "${1:-}" = "--keep" ] && keep=1

"$here/tools/need-packages.sh" cmake ninja-build g++ libsqlite3-dev

build_log=$(mktemp)
if ! (cd "$here" && cmake --workflow --preset programs) >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  echo "run-sample.sh: the build failed (output above)." >&2
  exit 1
fi
rm -f "$build_log"

# Every directory on the way must have a valid DOS name (8.3), as the board directory must.
board=$(mktemp -d /tmp/veldor.XXX)
if [ $keep -eq 1 ]; then
  trap 'echo; echo "The sample board is kept in $board."' EXIT
else
  trap 'rm -rf "$board"' EXIT
fi
cp -R "$here/sample/board/." "$board/"
echo "Sample board copied to $board"
echo
# The logs are counted by grep before the night, which deletes them once it has counted them.
echo "The lines of the logs that hold each text, as grep -c counts them:"
for text in '(MAIL.BAT)' 'upload succes' 'download succes'; do
  printf '  %-16s %s\n' "$text" \
    "$(LC_ALL=C grep -a -c -F -e "$text" "$board"/ACTIVITY.* | awk -F: '{ n += $NF } END { print n }')"
done
echo
echo "A night of the daily job, korantix-daily $board:"
echo
daily=$here/build/programs/daily/korantix-daily
"$daily" "$board" && status=0 || status=$?
echo
echo "korantix-daily exited with status $status.  The usage screen DISPLAY/VELDOR.BBS now reads:"
echo
tr -d '\r' < "$board/DISPLAY/VELDOR.BBS"
echo
echo "The history of the nights, korantix-daily --report $board:"
echo
"$daily" --report "$board" || status=$?
if [ $keep -eq 0 ]; then
  echo
  echo "(The copy in $board is removed at the end; ./run-sample.sh --keep keeps it.)"
fi
exit "$status"
