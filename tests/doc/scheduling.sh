#!/usr/bin/env bash
# The scheduling examples: the deletion of the cron line and of the systemd service names
# exactly the logs of nodes 1 to 250, and the service and timer pass systemd-analyze verify
# where that command exists.
#   scheduling.sh SOURCE_DIR KORANTIX_BINARY
set -euo pipefail
export LC_ALL=C
src=$1 korantix=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

# A directory with the logs of nodes 1 to 250 and names that must stay.
board() {
  rm -rf "$work/board" && mkdir "$work/board"
  for n in $(seq 1 250); do : > "$work/board/$(printf 'ACTIVITY.%03d' "$n")"; done
  for keep in ACTIVITY.000 ACTIVITY.251 ACTIVITY.999 ACTIVITY.0010 ACTIVITY.01 activity.001 ACTIVITY.001.bak \
              KORANTIX.CFG korantix.log; do
    : > "$work/board/$keep"
  done
}
expect_only_others_left() {
  left=$(cd "$work/board" && ls | sort | tr '\n' ' ')
  [ "$left" = "ACTIVITY.000 ACTIVITY.001.bak ACTIVITY.0010 ACTIVITY.01 ACTIVITY.251 ACTIVITY.999 KORANTIX.CFG activity.001 korantix.log " ] ||
    fail "$1: left $left"
}

# The cron line's deletion, as written after the && that follows KORANTIX.
cron_delete=$(grep '^55 23' "$src/doc/examples/korantix-cron" | sed 's/.*korantix.log 2>&1 && //')
board
(cd "$work/board" && sh -c "$cron_delete")
expect_only_others_left "cron line"

# The service's deletion, with systemd's $$ for a $.
service_delete=$(grep '^ExecStartPost=' "$src/doc/examples/korantix.service" | sed "s/^ExecStartPost=\/bin\/sh -c '//; s/'\$//; s/\\$\\$/\$/g")
board
(cd "$work/board" && sh -c "$service_delete")
expect_only_others_left "service"

# The bash pattern the README gives.
board
(cd "$work/board" && bash -O extglob -c 'rm -f ACTIVITY.@(00[1-9]|0[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|250)')
expect_only_others_left "extglob pattern"

if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: the units were not verified"
  exit 0
fi
# The units as installed, with the programs and manual pages of this build.
mkdir -p "$work/units" "$work/man/man1"
cp "$src/man/KORANTIX.1" "$src/man/PLOVANTE.1" "$work/man/man1/"
sed "s|/usr/bin/KORANTIX|$korantix|" "$src/doc/examples/korantix.service" > "$work/units/korantix.service"
cp "$src/doc/examples/korantix.timer" "$work/units/"
out=$(cd "$work/units" && MANPATH="$work/man" systemd-analyze verify korantix.service korantix.timer 2>&1) ||
  fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify: $out"
echo "cron line, service and pattern delete exactly ACTIVITY.001 to ACTIVITY.250; units verified"
