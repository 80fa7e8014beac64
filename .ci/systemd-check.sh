#!/usr/bin/env bash
# Boots the example systemd units in a container: a minimal Debian root with systemd (made
# with mmdebstrap), the package installed, the board's user made with the commands the
# service's comment gives, the sample board in /srv/bbs, the template units korantix@.service
# and korantix@.timer from the package in /etc/systemd/system.  Inside, the timer of the
# instance korantix@srv-bbs is enabled and started as the comment says, systemd-analyze
# security rates the service's exposure (at most 2.0), and the service is started twice, as
# the board's user in its sandbox: on the good board it must succeed, update the usage screen,
# delete the three logs and, run --quiet, leave nothing in the journal; on a board whose display
# directory is gone it must fail, keep every log (in the batch it took them into) and leave
# KORANTIX's report in the journal.
#   systemd-check.sh DEB
# Needs root.  Where the machine cannot make the root or boot a container, it says so and ends
# with status 0 (the units are still verified by the SchedulingExamples test).
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "$1")
skip() { echo "systemd-check: skipped: $*"; exit 0; }
fail() { echo "systemd-check: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "needs root"
tools/need-packages.sh mmdebstrap systemd-container >/dev/null 2>&1 || skip "mmdebstrap or systemd-nspawn cannot be installed"

work=$(mktemp -d /tmp/vsysd.XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
# The root holds what the package depends on (its Depends without the versions), so that
# dpkg -i can configure it without a package list.
depends=$(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/[[:space:]]//g')
mmdebstrap --variant=minbase --include="systemd,systemd-sysv,dbus,libstdc++6,$depends" "$suite" "$root" \
  >"$work/mmdebstrap.log" 2>&1 || skip "no Debian root could be made ($(tail -n 1 "$work/mmdebstrap.log"))"

nspawn=(systemd-nspawn -q --register=no --keep-unit -D "$root")
inside() {
  local out
  out=$("${nspawn[@]}" --pipe /bin/sh -c "$1" </dev/null 2>&1) || fail "in the container: $1: $out"
}
"${nspawn[@]}" --pipe /bin/true </dev/null >/dev/null 2>&1 || skip "systemd-nspawn cannot run a container here"

# The package, the board's user as the service's comment makes it, the sample board.
cp "$deb" "$root/root/"
inside "dpkg -i /root/$(basename "$deb") >/dev/null"
[ -x "$root/usr/bin/korantix-daily" ] || fail "the package did not install"
make_user=$(sed -n 's/^#   \(useradd .*\)/\1/p; s/^#   \(chown .*\)/\1/p' doc/examples/korantix@.service)
[ -n "$make_user" ] || fail "the service's comment gives no useradd line"
mkdir -p "$root/srv/bbs/DISPLAY"
cp sample/board/ACTIVITY.* sample/board/KORANTIX.CFG "$root/srv/bbs/"
cp "$root/usr/share/veldor/VELDOR.BBS" "$root/srv/bbs/DISPLAY/"
inside "$make_user"
# A second board as the service's comment says a board needs a drop-in: under /home, of another
# user, its display directory outside the board directory.
inside "useradd --system --no-create-home --shell /usr/sbin/nologin sysop"
mkdir -p "$root/home/sysop/bbs" "$root/srv/display"
cp sample/board/ACTIVITY.* "$root/home/sysop/bbs/"
printf '\x03\x00%-126s' /srv/display/ >"$root/home/sysop/bbs/KORANTIX.CFG"
cp "$root/usr/share/veldor/VELDOR.BBS" "$root/srv/display/"
inside "chown -R sysop: /home/sysop /srv/display"
mkdir -p "$root/etc/systemd/system/korantix@home-sysop-bbs.service.d"
cat >"$root/etc/systemd/system/korantix@home-sysop-bbs.service.d/board.conf" <<'CONF'
[Service]
User=sysop
ReadWritePaths=/srv/display
ProtectHome=tmpfs
BindPaths=/home/sysop/bbs
CONF
cp "$root/usr/share/doc/veldor-usage/examples/korantix@.service" \
  "$root/usr/share/doc/veldor-usage/examples/korantix@.timer" "$root/etc/systemd/system/"

# At boot: the timer enabled as the service's comment says (its instance from systemd-escape)
# and the security rating, then the good run, then a failing one on a board without its
# display directory, each result and journal kept in /result; then power off.
cat >"$root/usr/local/sbin/korantix-check" <<'SCRIPT'
#!/bin/sh
# Starts the service; keeps its result, the board's entries and what its processes logged in
# that run (the invocation of the last line they logged).
unit=korantix@$(systemd-escape --path /srv/bbs).service
run() {  # NAME [BOARD]
  local u=korantix@$(systemd-escape --path "${2:-/srv/bbs}").service
  systemctl start "$u"
  systemctl show -p Result -p ExecMainStatus "$u" >"/result/$1"
  ls "${2:-/srv/bbs}" >"/result/$1-left"
  ls "${2:-/srv/bbs}/KORANTIX.BAT" >"/result/$1-batch" 2>/dev/null || true
  journalctl --sync
  id=$(journalctl -n 1 -o export _SYSTEMD_UNIT="$u" | sed -n 's/^_SYSTEMD_INVOCATION_ID=//p')
  journalctl -o cat --no-pager _SYSTEMD_INVOCATION_ID="$id" _TRANSPORT=stdout >"/result/$1-journal"
}
mkdir -p /result
echo "$unit" >/result/unit
systemctl enable --now "${unit%.service}.timer" >/result/enable 2>&1
systemctl show -p ActiveState -p Triggers "${unit%.service}.timer" >/result/timer
systemd-analyze security --no-pager "$unit" >/result/security 2>&1
run good
for n in 1 2 3; do : >/srv/bbs/ACTIVITY.00$n; done
chown bbs: /srv/bbs/ACTIVITY.00*
mv /srv/bbs/DISPLAY /srv/bbs/SHOWN
run bad
run home /home/sysop/bbs
SCRIPT
chmod +x "$root/usr/local/sbin/korantix-check"
cat >"$root/etc/systemd/system/korantix-check.service" <<'UNIT'
[Unit]
Description=Start korantix@srv-bbs.service twice and keep what it did
After=multi-user.target
[Service]
Type=oneshot
ExecStart=/usr/local/sbin/korantix-check
ExecStartPost=/bin/systemctl poweroff
[Install]
WantedBy=multi-user.target
UNIT
ln -s ../korantix-check.service "$root/etc/systemd/system/multi-user.target.wants/"

timeout 180 "${nspawn[@]}" -b </dev/null >"$work/boot.log" 2>&1 || true
[ -d "$root/result" ] || skip "the container did not boot ($(tail -n 2 "$work/boot.log" | tr '\n' ' '))"

r=$root/result
[ "$(cat "$r/unit")" = "korantix@srv-bbs.service" ] || fail "the instance of /srv/bbs: $(cat "$r/unit")"
[ "$(cat "$r/timer")" = $'Triggers=korantix@srv-bbs.service\nActiveState=active' ] ||
  fail "the timer: $(cat "$r/timer" "$r/enable")"
exposure=$(sed -n 's/^.*Overall exposure level for korantix@srv-bbs.service: \([0-9.]*\) .*$/\1/p' "$r/security")
[ -n "$exposure" ] || fail "systemd-analyze security: $(cat "$r/security")"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure $exposure, above 2.0: $(cat "$r/security")"
echo "systemd-check: systemd-analyze security rates korantix@srv-bbs.service $exposure"
[ "$(cat "$r/good")" = $'Result=success\nExecMainStatus=0' ] || fail "good run: $(cat "$r/good" "$r/good-journal")"
# The good night's history beside KORANTIX.CFG, inside the sandbox's ReadWritePaths.
[ "$(tr '\n' ' ' <"$r/good-left")" = "DISPLAY KORANTIX.CFG KORANTIX.HIS " ] || fail "good run left: $(cat "$r/good-left")"
# The service runs the job --quiet: a good night leaves nothing in the journal.
[ ! -s "$r/good-journal" ] || fail "good run's journal: $(cat "$r/good-journal")"
cmp -s "$root/srv/bbs/SHOWN/VELDOR.BBS" "$root/usr/share/veldor/VELDOR.BBS" && fail "the usage screen was not updated"
bbs_uid=$(awk -F: '$1 == "bbs" { print $3 }' "$root/etc/passwd")
[ "$(stat -c %u "$root/srv/bbs/SHOWN/VELDOR.BBS")" = "$bbs_uid" ] || fail "the usage screen is not the board user's"

[ "$(cat "$r/bad")" = $'Result=exit-code\nExecMainStatus=1' ] || fail "failing run: $(cat "$r/bad" "$r/bad-journal")"
# A failed night keeps the logs it took aside, in the batch that the next night counts (the
# history beside them is the good night's).
[ "$(tr '\n' ' ' <"$r/bad-left")" = "KORANTIX.BAT KORANTIX.CFG KORANTIX.HIS SHOWN " ] ||
  fail "failing run left: $(cat "$r/bad-left")"
[ "$(tr '\n' ' ' <"$r/bad-batch")" = "ACTIVITY.001 ACTIVITY.002 ACTIVITY.003 " ] ||
  fail "failing run's batch: $(cat "$r/bad-batch")"
grep -q '^Path not found in line 110 of module VELDOR' "$r/bad-journal" || fail "failing run's journal: $(cat "$r/bad-journal")"
grep -q 'no log was deleted$' "$r/bad-journal" || fail "failing run's journal: $(cat "$r/bad-journal")"
[ "$(cat "$r/home")" = $'Result=success\nExecMainStatus=0' ] || fail "board under /home: $(cat "$r/home" "$r/home-journal")"
[ "$(tr '\n' ' ' <"$r/home-left")" = "KORANTIX.CFG KORANTIX.HIS " ] || fail "board under /home left: $(cat "$r/home-left")"
[ ! -s "$r/home-journal" ] || fail "board under /home's journal: $(cat "$r/home-journal")"
cmp -s "$root/srv/display/VELDOR.BBS" "$root/usr/share/veldor/VELDOR.BBS" &&
  fail "the usage screen outside the board under /home was not updated"
echo "systemd-check: korantix@home-sysop-bbs.service with the drop-in for a board under /home of another user"
echo "systemd-check: korantix@srv-bbs.service booted in a container as the board's user: a good run deleted the logs counted without a word in the journal, a failed one kept them in its batch, its report in the journal"
