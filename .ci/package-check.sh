#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB through the "deb" workflow preset), checks first that
# the preset names the package tools when they are missing, checks the package's file list,
# runs lintian on it (no error, no warning, no hardening tag) and hardening-check on its
# programs, boots the systemd example with it in a
# container (.ci/systemd-check.sh), installs it with dpkg -i, runs the installed
# programs and the daily job on the sample board, removes the package and checks that nothing
# of it is left.  Needs root, so CI runs it, not ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package-check: needs root (dpkg -i)" >&2; exit 1; }
tools/need-packages.sh cmake ninja-build g++ libsqlite3-dev dpkg-dev file lintian devscripts util-linux

fail() { echo "package-check: $*" >&2; exit 1; }

# Without dpkg-shlibdeps and file (hidden here by a non-executable file mounted over each, in a
# mount namespace of its own), the preset stops at configure and names what to install,
# instead of a late "Problem compressing the directory" from CPack.
no_tools=$(mktemp -d /tmp/vpkgnt.XXX)
trap 'rm -rf "$no_tools"' EXIT
: >"$no_tools/none"
status=0
# shellcheck disable=SC2016
configured=$(unshare -m bash -c '
  for tool in dpkg-shlibdeps file; do path=$(command -v "$tool") && mount --bind "$1/none" "$path"; done
  cmake --preset deb -B "$1/build"' _ "$no_tools" 2>&1) || status=$?
[ $status -ne 0 ] || fail "the deb preset configured without dpkg-shlibdeps and file"
grep -q 'apt-get update && apt-get install --no-install-recommends dpkg-dev file' <<<"$configured" ||
  fail "the deb preset did not name the package tools: $configured"
echo "package-check: without the package tools the deb preset names them: dpkg-dev file"
rm -rf "$no_tools"
trap - EXIT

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
/usr/share/doc/veldor-usage/examples/korantix@.service
/usr/share/doc/veldor-usage/examples/korantix@.timer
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
# The daily job's history links SQLite, shared from Debian's package; the two programs link
# nothing of it.
case "$depends" in *libsqlite3-0*) ;; *) fail "Depends lacks libsqlite3-0 (the daily job's history): $depends" ;; esac

# lintian: no error and no warning.  The informational tags that remain are named in the
# README (Install).
lint_status=0
lint=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || lint_status=$?
grep -v 'running with root privileges' <<<"$lint" || true
[ $lint_status -eq 0 ] || fail "lintian reports errors or warnings"
grep -q 'hardening-' <<<"$lint" && fail "lintian finds the programs not hardened"
echo "package-check: lintian reports no error, no warning and no hardening tag"

# hardening-check on the packaged programs: PIE, stack protector, fortified functions, RELRO
# and immediate binding.  The control-flow mark is required where the C library's start files
# carry it: the linker marks a program only when every object it links is marked, and Debian
# 12's start files are not, however the programs' own code is compiled.
unpacked=$(mktemp -d /tmp/vpkgx.XXX)
dpkg-deb -x "$deb" "$unpacked"
for program in KORANTIX PLOVANTE; do
  readelf -d "$unpacked/usr/bin/$program" | grep -q 'libsqlite3' && fail "$program links SQLite"
done
cf_option=--nocfprotection
readelf -n "$(c++ -print-file-name=Scrt1.o)" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK' && cf_option=
# shellcheck disable=SC2086
hardened=$(hardening-check $cf_option "$unpacked/usr/bin/KORANTIX" "$unpacked/usr/bin/PLOVANTE" \
  "$unpacked/usr/bin/korantix-daily" 2>&1) || {
  rm -rf "$unpacked"
  fail "hardening-check: $hardened"
}
rm -rf "$unpacked"
echo "package-check: hardening-check passes on KORANTIX, PLOVANTE and korantix-daily${cf_option:+ (the start files carry no control-flow mark)}"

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

# The installed daily job, with nothing else on PATH, counts the three logs and deletes them;
# the configuration and the usage screen stay.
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
