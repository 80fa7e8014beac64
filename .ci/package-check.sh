#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB through the "deb" workflow preset), checks its file
# list, runs lintian on it (no error, no warning), boots the systemd example with it in a
# container (.ci/systemd-check.sh), installs it with dpkg -i, runs the installed
# programs and the daily job on the sample board, removes the package and checks that nothing
# of it is left.  Needs root, so CI runs it, not ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package-check: needs root (dpkg -i)" >&2; exit 1; }
tools/need-packages.sh cmake ninja-build g++ dpkg-dev file lintian

fail() { echo "package-check: $*" >&2; exit 1; }

rm -rf build/package
cmake --workflow --preset deb >/dev/null
deb=$(ls build/package/veldor-usage_*.deb)
echo "package-check: built $deb"

# The file list: exactly these files, under /usr.
expected=$(cat <<'LIST'
/usr/bin/KORANTIX
/usr/bin/PLOVANTE
/usr/bin/korantix-daily
/usr/share/doc/veldor-usage/changelog.gz
/usr/share/doc/veldor-usage/copyright
/usr/share/doc/veldor-usage/examples/korantix-cron
/usr/share/doc/veldor-usage/examples/korantix.service
/usr/share/doc/veldor-usage/examples/korantix.timer
/usr/share/man/man1/KORANTIX.1.gz
/usr/share/man/man1/PLOVANTE.1.gz
/usr/share/man/man1/korantix-daily.1.gz
/usr/share/veldor/VELDOR.BBS
LIST
)
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }' | sort)
[ "$files" = "$expected" ] || fail "unexpected file list:"$'\n'"$files"
depends=$(dpkg-deb -f "$deb" Depends)
echo "package-check: Depends: $depends"
# The C library shared, the C++ run-time linked into the programs.
case "$depends" in *libc6*) ;; *) fail "Depends lacks libc6: $depends" ;; esac
case "$depends" in *libstdc++*) fail "Depends names the C++ run-time, which is linked in: $depends" ;; esac

# lintian: no error and no warning.  The informational tags that remain are named in the
# README (Install).
lint_status=0
lint=$(lintian --fail-on error,warning "$deb" 2>&1) || lint_status=$?
grep -v 'running with root privileges' <<<"$lint" || true
[ $lint_status -eq 0 ] || fail "lintian reports errors or warnings"
echo "package-check: lintian reports no error and no warning"

# The systemd example booted in a container with this package, where the machine allows it.
.ci/systemd-check.sh "$deb"

was_installed=0
dpkg-query -W -f='${Status}' veldor-usage 2>/dev/null | grep -q 'install ok installed' && was_installed=1
[ $was_installed -eq 0 ] || fail "veldor-usage is installed already; remove it first (dpkg -r veldor-usage)"

board=$(mktemp -d /tmp/vpkg.XXX)
daily_log=$(mktemp)
cleanup() { rm -rf "$board" "$daily_log"; dpkg -r veldor-usage >/dev/null 2>&1 || true; }
trap cleanup EXIT
dpkg -i "$deb" >/dev/null

[ "$(/usr/bin/KORANTIX --version)" = "KORANTIX 1.0.0" ] || fail "KORANTIX --version from /usr/bin"
[ "$(/usr/bin/PLOVANTE --version)" = "PLOVANTE 1.0.0" ] || fail "PLOVANTE --version from /usr/bin"

# The sample board with the installed programs: PLOVANTE writes the configuration from a pipe
# with Linux line ends, KORANTIX counts the sample logs into the installed usage screen.
cp sample/board/ACTIVITY.* "$board/"
mkdir "$board/DISPLAY"
cp /usr/share/veldor/VELDOR.BBS "$board/DISPLAY/"
(cd "$board" && printf '3\nDISPLAY/\n' | /usr/bin/PLOVANTE >plovante.log) || fail "PLOVANTE failed"
# 03 00, then "DISPLAY/"
[ "$(head -c 10 "$board/KORANTIX.CFG" | od -An -tx1 | tr -d ' \n')" = "0300444953504c41592f" ] ||
  fail "KORANTIX.CFG as PLOVANTE wrote it"
(cd "$board" && /usr/bin/KORANTIX >korantix.log) || fail "KORANTIX failed: $(cat "$board/korantix.log")"
grep -q 'Node:  3' "$board/korantix.log" || fail "KORANTIX did not read node 3"
cmp -s "$board/DISPLAY/VELDOR.BBS" /usr/share/veldor/VELDOR.BBS && fail "the usage screen was not updated"
echo "package-check: the installed programs updated the sample board"

# The daily job from /usr/bin finds the KORANTIX beside it, counts the three logs and deletes
# them; the configuration and the usage screen stay.
env -i PATH=/usr/bin:/bin /usr/bin/korantix-daily "$board" >"$daily_log" 2>&1 ||
  fail "korantix-daily failed: $(cat "$daily_log")"
grep -q '^korantix-daily: deleted ACTIVITY.001 ACTIVITY.002 ACTIVITY.003$' "$daily_log" ||
  fail "korantix-daily: $(cat "$daily_log")"
[ ! -e "$board/ACTIVITY.001" ] && [ -e "$board/KORANTIX.CFG" ] && [ -e "$board/DISPLAY/VELDOR.BBS" ] ||
  fail "korantix-daily deleted the wrong files"
# The blank usage screen shows figures of 0 and no date.
[ "$(sed -n 6p /usr/share/veldor/VELDOR.BBS | cut -c48-54)" = " 0     " ] || fail "the blank usage screen's line 6"
[ "$(sed -n 3p /usr/share/veldor/VELDOR.BBS | cut -c44-53)" = "          " ] || fail "the blank usage screen's date"
echo "package-check: the installed daily job counted and deleted the sample logs"

dpkg -r veldor-usage >/dev/null
dpkg-query -W -f='${Status}' veldor-usage 2>/dev/null | grep -q 'install ok installed' && fail "still installed"
left=""
while read -r f; do
  [ -e "$f" ] && left+="$f "
done <<<"$expected"
for d in /usr/share/doc/veldor-usage /usr/share/veldor; do [ -e "$d" ] && left+="$d "; done
[ -z "$left" ] || fail "left behind after dpkg -r: $left"
echo "package-check: removed, nothing left"
