#!/usr/bin/env bash
# The scheduling examples: the crontab and the systemd template service both run the daily job
# korantix-daily on the board directory, named once in the crontab and as the instance of the
# service, and find it whether it was installed from the sources (/usr/local/bin) or by the
# Debian package (/usr/bin).  The crontab's line is run as cron runs it (its own variables,
# nothing else in the environment): a good run prints nothing, a failed one writes the report on
# standard error, which cron mails.  The service runs as the board's user, never root, in a
# sandbox where it may write only the board directory, and sends its output to the journal.
# Where systemd-analyze exists, the service and timer pass its verify for the instance of
# /srv/bbs, and its security rating of that instance is an exposure of at most 2.0.
#   scheduling.sh SOURCE_DIR KORANTIX_BINARY DAILY_BINARY
set -uo pipefail
export LC_ALL=C
src=$1 daily=$(realpath "$3")
work=$(mktemp -d /tmp/vsXXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }
cron=$src/doc/examples/korantix-cron service=$src/doc/examples/korantix@.service
timer=$src/doc/examples/korantix@.timer

# Lines that are not comments.
settings() { grep -v '^[[:space:]]*#' "$1" | grep -v '^[[:space:]]*$'; }

case_name=board_directory_named_once
n=$(settings "$cron" | grep -o /srv/bbs | wc -l)
[ "$n" -eq 1 ] || fail "korantix-cron names /srv/bbs $n times"
for f in "$service" "$timer"; do
  settings "$f" | grep -q /srv/ && fail "$(basename "$f") names a board; its instance is the board"
done

# The instance is the board directory (%f: the instance unescaped, with its leading /): the
# daily job runs on it, and it is the one directory the run may write.
case_name=service
exec_start=$(settings "$service" | sed -n 's/^ExecStart=//p')
[ "$exec_start" = "korantix-daily --quiet %f" ] || fail "ExecStart=$exec_start"
[ "$(settings "$service" | sed -n 's/^ReadWritePaths=//p')" = "%f" ] || fail "writable: not the board alone"
[ "$(settings "$service" | sed -n 's/^ProtectSystem=//p')" = "strict" ] || fail "the system is not read-only"
user=$(settings "$service" | sed -n 's/^User=//p')
[ -n "$user" ] && [ "$user" != root ] && [ "$user" != 0 ] || fail "User=$user: not the board's user"
settings "$service" | grep -q '^StandardOutput=\|^StandardError=' &&
  fail "the output does not go to the journal"
settings "$service" | grep -q '^ExecStartPost=' && fail "a deletion outside the daily job"
grep -q '^#   useradd ' "$service" || fail "no word on how to make the board's user"
grep -q '^#   User=' "$service" || fail "no word on how another board names its user"
grep -q 'systemd-escape --path' "$service" || fail "no word on how a directory becomes the instance"

# The crontab as cron runs it: its variable lines make the whole environment besides HOME,
# LOGNAME and SHELL, and the command goes to /bin/sh.  The installs are laid out under $work:
# /usr/local/bin and /usr/bin in the crontab's PATH stand for $work/local/bin and
# $work/usr/bin.
case_name=crontab
path_line=$(settings "$cron" | grep '^PATH=')
case $path_line in
  *:/usr/local/bin:* | PATH=/usr/local/bin:*) ;;
  *) fail "cron's PATH does not reach /usr/local/bin: $path_line" ;;
esac
case $path_line in *:/usr/bin:* | *:/usr/bin) ;; *) fail "cron's PATH does not reach /usr/bin: $path_line" ;; esac
command=$(settings "$cron" | grep -E '^[0-9*]' | sed -E 's/^([^[:space:]]+[[:space:]]+){5}//')
[ "$command" = "korantix-daily --quiet /srv/bbs" ] || fail "command: $command"

board() {  # a board of 2 nodes with 3 logs; its display directory DISPLAY/ exists when $1 is yes
  rm -rf "$work/board" && mkdir "$work/board"
  printf '\x02\x00%-126s' 'DISPLAY/' >"$work/board/KORANTIX.CFG"
  if [ "$1" = yes ]; then
    mkdir "$work/board/DISPLAY" && cp "$src/doc/examples/VELDOR.BBS" "$work/board/DISPLAY/"
  fi
  for log in ACTIVITY.001 ACTIVITY.002 ACTIVITY.003; do printf '%-78s\r\n' x >"$work/board/$log"; done
}
for install in local/bin usr/bin; do
  rm -rf "$work/local" "$work/usr" && mkdir -p "$work/$install"
  cp "$daily" "$work/$install/korantix-daily"
  cron_env=$(settings "$cron" | grep -E '^[A-Z_]+=' | sed "s|/usr/local/bin|$work/local/bin|; s|/usr/bin|$work/usr/bin|")
  for display in yes no; do
    case_name="crontab_$install${display/no/_failing}"
    board $display
    # shellcheck disable=SC2086
    env -i HOME="$work" LOGNAME=bbs SHELL=/bin/sh $cron_env /bin/sh -c "${command//\/srv\/bbs/$work/board}" \
      >"$work/out" 2>"$work/mail"
    status=$?
    left=$(cd "$work/board" && ls | tr '\n' ' ')
    [ -s "$work/out" ] && fail "standard output: $(cat "$work/out")"
    if [ $display = yes ]; then
      [ $status -eq 0 ] || fail "status $status: $(cat "$work/mail")"
      # A good night mails only the log it leaves above the node count, once.
      [ "$(cat "$work/mail")" = "KORANTIX: $work/board/ACTIVITY.003 lies above the node count 2: not counted" ] ||
        fail "mail after a good run: $(cat "$work/mail")"
      [ "$left" = "ACTIVITY.003 DISPLAY KORANTIX.CFG KORANTIX.HIS " ] || fail "left $left"
    else
      [ $status -eq 1 ] || fail "status $status"
      grep -q '^Path not found in line 110 of module VELDOR' "$work/mail" || fail "mail: $(cat "$work/mail")"
      grep -q 'no log was deleted$' "$work/mail" || fail "mail: $(cat "$work/mail")"
      [ "$left" = "ACTIVITY.003 KORANTIX.BAT KORANTIX.CFG " ] || fail "left $left"
    fi
  done
done

case_name=units_verified
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: the units were not verified"
else
  # The units as installed, with the daily job of this source tree and the manual pages, for
  # the instance of /srv/bbs as systemd-escape names it.
  instance=srv-bbs
  command -v systemd-escape >/dev/null && instance=$(systemd-escape --path /srv/bbs)
  [ "$instance" = srv-bbs ] || fail "systemd-escape --path /srv/bbs: $instance"
  mkdir -p "$work/units" "$work/man/man1"
  cp "$src"/man/*.1 "$work/man/man1/"
  sed "s|^ExecStart=korantix-daily|ExecStart=$daily|" "$service" >"$work/units/korantix@.service"
  cp "$timer" "$work/units/"
  out=$(cd "$work/units" &&
    MANPATH="$work/man" systemd-analyze verify "korantix@$instance.service" "korantix@$instance.timer" 2>&1) ||
    fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"

  # The rating of the unit file itself, where systemd-analyze rates a file (--offline).
  case_name=security_rated
  if ! systemd-analyze security --help 2>/dev/null | grep -q -- --offline; then
    echo "systemd-analyze security cannot rate a unit file here: the exposure was not rated"
  else
    out=$(cd "$work/units" && systemd-analyze security --offline=true --no-pager "korantix@$instance.service" 2>&1)
    exposure=$(sed -n "s/^.*Overall exposure level for korantix@$instance.service: \([0-9.]*\) .*\$/\1/p" <<<"$out")
    [ -n "$exposure" ] || fail "no rating: $out"
    [ -n "$exposure" ] && { awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure $exposure, above 2.0: $(grep -v '^[+✓]' <<<"$out")"; }
  fi
fi

[ $failures -eq 0 ] || exit 1
echo "crontab and service run korantix-daily on the board named once; units verified and rated where possible"
