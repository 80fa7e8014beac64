#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB through the "deb" workflow preset), checks its file
# list, installs it with dpkg -i, runs the installed programs on the sample board, removes the
# package and checks that nothing of it is left.  Needs root, so CI runs it, not ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package-check: needs root (dpkg -i)" >&2; exit 1; }
tools/need-packages.sh cmake ninja-build g++ dpkg-dev file

fail() { echo "package-check: $*" >&2; exit 1; }

rm -rf build/package
cmake --workflow --preset deb >/dev/null
deb=$(ls build/package/veldor-usage_*.deb)
echo "package-check: built $deb"

# The file list: exactly these files, under /usr.
expected=$(cat <<'LIST'
/usr/bin/KORANTIX
/usr/bin/PLOVANTE
/usr/share/doc/veldor-usage/copyright
/usr/share/doc/veldor-usage/examples/korantix-cron
/usr/share/doc/veldor-usage/examples/korantix.service
/usr/share/doc/veldor-usage/examples/korantix.timer
/usr/share/man/man1/KORANTIX.1
/usr/share/man/man1/PLOVANTE.1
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

was_installed=0
dpkg-query -W -f='${Status}' veldor-usage 2>/dev/null | grep -q 'install ok installed' && was_installed=1
[ $was_installed -eq 0 ] || fail "veldor-usage is installed already; remove it first (dpkg -r veldor-usage)"

board=$(mktemp -d /tmp/vpkg.XXX)
cleanup() { rm -rf "$board"; dpkg -r veldor-usage >/dev/null 2>&1 || true; }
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

dpkg -r veldor-usage >/dev/null
dpkg-query -W -f='${Status}' veldor-usage 2>/dev/null | grep -q 'install ok installed' && fail "still installed"
left=""
while read -r f; do
  [ -e "$f" ] && left+="$f "
done <<<"$expected"
for d in /usr/share/doc/veldor-usage /usr/share/veldor; do [ -e "$d" ] && left+="$d "; done
[ -z "$left" ] || fail "left behind after dpkg -r: $left"
echo "package-check: removed, nothing left"
