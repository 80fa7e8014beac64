#!/usr/bin/env bash
# Real cuts: the daily job on a board that lies on a real file system (ext4, xfs or btrfs, in an
# image on a loop device), held back at one file-system call of the night after the other
# (stop_at_call), and cut there as a power cut cuts it: the file system is shut down without
# flushing its log, so that only what it had made durable survives, or the image is copied as
# it stands on the block device, or the file system is flushed first and then shut down (every
# byte written so far on the disk, as after the kernel's writeback).  Then the job is killed, the file system unmounted and mounted
# again (for some cuts under another loop device, so that every file's device number changes),
# the board perhaps copied as an admin moves or restores one (cp -a, rsync -a: new inodes, the
# journal along), the nodes write new entries, and the next night runs.  That night must end
# exact: status 0 with the screen's figures the old ones plus every entry written exactly once
# and nothing left of the night but the configuration, the screen and the history of the nights
# (which --check finds one with the screen), or status 1 with a line saying what to do and
# nothing lost or counted twice (the figures on the screen and the entries still waiting in the
# logs and in the batch add up to every entry written, once).
#
#   real_cuts.sh FS SOURCE_DIR KORANTIX_BINARY DAILY_JOB STOP_AT_CALL
#
# REALCUT_SWEEP=full cuts at every instant in every way; the default cuts at every instant by a
# shutdown, and in the other ways at a representative set of instants (just before each sync,
# rename or removal and each write of the screen, and after the night's last call).  Needs
# root, loop devices, mkfs for FS and xfs_io; without them it skips (status 77).
# REALCUT_ONLY='WAY N' (a way of the table below and an instant, 'written|cp 33') makes that
# one cut alone and shows the calls and the next night's output.  Without rsync
# the cuts that copy the board with it are left out, and the run says so.
set -uo pipefail
export LC_ALL=C
fs=$1 src=$(realpath "$2") korantix=$(realpath "$3") job=$(realpath "$4") stopper=$(realpath "$5")
sweep=${REALCUT_SWEEP:-representative}
# The leak checker of a sanitizer build cannot work under a tracer: off for the traced nights.
traced_asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

skip() {
  echo "SKIP real cuts on $fs: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "making and mounting loop devices needs root"
# The file systems are mounted in a mount namespace of the test's own.  A test that makes a
# namespace of its own meanwhile copies every mount it can see, and a copy of one of these
# would keep its file system alive after the test unmounts it: mounted again, it would come
# back as the copy left it, shut down, instead of from its disk.  The namespace also takes the
# mounts along when the test ends, however it ends.
if [ -z "${REALCUT_OWN_MOUNTS:-}" ]; then
  unshare --mount true 2>/dev/null || skip "no mount namespace can be made here (unshare --mount)"
  REALCUT_OWN_MOUNTS=1 exec unshare --mount --propagation private -- "$0" "$@"
fi
mount_options=
case $fs in
  ext4) package=e2fsprogs size=64M ;;
  # The smallest file system mkfs.xfs makes; every image is a copy of one, so they share one
  # UUID, which xfs would otherwise refuse while it still knows one of them as mounted.
  xfs) package=xfsprogs size=300M mount_options=nouuid ;;
  btrfs) package=btrfs-progs size=256M ;;
  *) echo "unknown file system $fs" >&2 && exit 2 ;;
esac
command -v "mkfs.$fs" >/dev/null || skip "mkfs.$fs is missing (Debian package $package)"
command -v xfs_io >/dev/null || skip "xfs_io is missing (Debian package xfsprogs)"
command -v losetup >/dev/null || skip "losetup is missing (Debian package mount)"

work=$(mktemp -d /tmp/realcutXXXXXX)
mnt=$work/mnt board=$work/mnt/board bin=$work/bin
# Every path of the test ends here, a failed case and an interrupted run alike: nothing stays
# mounted, no loop device stays attached, no process of a night stays behind (stop_at_call
# kills the night it holds; the tracer's death would take it along too).
cleanup() {
  local target dev
  for target in $(findmnt -rn -o TARGET | grep "^$work/" | sort -r); do
    umount "$target" 2>/dev/null || umount -l "$target"
  done
  for dev in $(losetup -n -O NAME,BACK-FILE | awk -v w="$work/" 'index($2, w) == 1 { print $1 }'); do
    losetup -d "$dev"
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$mnt" "$bin" "$work/hold"

# The job as both installs lay it out, KORANTIX beside it.
cp "$job" "$bin/korantix-daily"
ln -s "$korantix" "$bin/KORANTIX"

# One empty file system, made once; every case starts from a copy of it.
truncate -s "$size" "$work/empty.img"
case $fs in
  ext4) mkfs.ext4 -q -F "$work/empty.img" ;;
  xfs) mkfs.xfs -q -f "$work/empty.img" ;;
  btrfs) mkfs.btrfs -q -f "$work/empty.img" >/dev/null ;;
esac || skip "mkfs.$fs failed"
dev=$(losetup -f --show "$work/empty.img" 2>/dev/null) || skip "no loop device can be attached"
mount "$dev" "$mnt" 2>/dev/null || skip "the kernel cannot mount $fs"
xfs_io -x -c shutdown "$mnt" 2>/dev/null || skip "$fs cannot be shut down here (FS_IOC_SHUTDOWN)"
umount "$mnt" && losetup -d "$dev"

failures=0 cases=0 stops=0 known=0
# The cuts the daily job is known not to survive yet, by file system, way and instant, as the
# failure line names them.  Such a cut is still made and checked every run: it is reported as a
# known failure and does not fail the test, and one that ends exact is reported as passing
# now, to be taken off the list.
known_failures=()
is_known() { printf '%s\n' "${known_failures[@]}" | grep -qxF "$fs $cut/$after $at_call"; }
fail() {
  case_failed=yes
  if [ -n "${at_call:-}" ] && is_known; then
    echo "KNOWN FAILURE $fs $case_name: $*"
  else
    echo "FAIL $fs $case_name: $*"
  fi
}

# ---- The board ---------------------------------------------------------------------------
# KORANTIX.CFG for three nodes with the display directory DISPLAY/, the sample board's screen
# (1843 door entries, 967 packet uploads, 1520 packet downloads), and logs whose entries are
# known: node 1 writes 2 door entries and an upload before the traced night, node 2 one of
# each, node 3 nothing; before the next night node 1 writes a door entry, node 2 an upload, and
# node 3 its first log with a door entry and a download.
old=(1843 967 1520)
first_night=("1 2 1 0" "2 1 1 1")
second_night=("1 1 0 0" "2 0 1 0" "3 1 0 1")
expected=(0 0 0)
for row in "${first_night[@]}" "${second_night[@]}"; do
  read -r _ door up down <<<"$row"
  expected=($((expected[0] + door)) $((expected[1] + up)) $((expected[2] + down)))
done
expected=($((old[0] + expected[0])) $((old[1] + expected[1])) $((old[2] + expected[2])))

record() { printf '%-78s\r\n' "12-14-26 08:22:11  Node $1  $2"; }
write_entries() { # DIR NODE DOOR UP DOWN: the node appends its entries to its log
  local log i
  log=$1/$(printf 'ACTIVITY.%03d' "$2")
  {
    record "$2" "Dale Prentice connected"
    for ((i = 0; i < $3; i++)); do record "$2" "Opening door (MAIL.BAT)"; done
    for ((i = 0; i < $4; i++)); do record "$2" "Packet upload successful"; done
    for ((i = 0; i < $5; i++)); do record "$2" "Packet download successful"; done
  } >>"$log"
}
make_board() {
  mkdir -p "$board/DISPLAY"
  printf '\x03\x00%-126s' 'DISPLAY/' >"$board/KORANTIX.CFG"
  cp "$src/sample/board/DISPLAY/VELDOR.BBS" "$board/DISPLAY/VELDOR.BBS"
  for row in "${first_night[@]}"; do
    # shellcheck disable=SC2086
    write_entries "$board" $row
  done
  # The board has stood on the disk for a while before the night: all of it is durable.
  sync -f "$board"
}

# The figures of the screen: door entries, uploads, downloads.
screen_figures() {
  local screen=$board/DISPLAY/VELDOR.BBS
  echo "$(sed -n 6p "$screen" | cut -c49-54 | tr -d ' ')" \
    "$(sed -n 7p "$screen" | cut -c48-53 | tr -d ' ')" \
    "$(sed -n 8p "$screen" | cut -c47-52 | tr -d ' ')"
}
# The sample board's screen as an exact night leaves it: the date the night wrote (whatever day
# it is), the expected figures, every other byte as it was.
updated_screen() {
  local screen=$work/expected.BBS
  cp "$src/sample/board/DISPLAY/VELDOR.BBS" "$screen"
  put() { printf '%s' "$2" | dd of="$screen" bs=1 seek="$1" conv=notrunc status=none; }
  put $((2 * 80 + 43)) "$(dd if="$board/DISPLAY/VELDOR.BBS" bs=1 skip=$((2 * 80 + 43)) count=10 status=none)"
  put $((5 * 80 + 47)) "$(printf ' %-6s' "${expected[0]}")"
  put $((6 * 80 + 46)) "$(printf ' %-6s' "${expected[1]}")"
  put $((7 * 80 + 45)) "$(printf ' %-6s' "${expected[2]}")"
  cat "$screen"
}
# The entries still waiting to be counted: in the board's logs and in the batch taken aside
# (a batch marked done is counted already).
waiting_entries() {
  local door=0 up=0 down=0 log
  for log in "$board"/[Aa][Cc][Tt][Ii][Vv][Ii][Tt][Yy].[0-9][0-9][0-9] \
    "$board"/KORANTIX.BAT/[Aa][Cc][Tt][Ii][Vv][Ii][Tt][Yy].[0-9][0-9][0-9]; do
    [ -f "$log" ] || continue
    door=$((door + $(grep -c '(MAIL.BAT)' "$log")))
    up=$((up + $(grep -c 'upload succes' "$log")))
    down=$((down + $(grep -c 'download succes' "$log")))
  done
  echo "$door $up $down"
}
board_state() { (cd "$board" && find . -mindepth 1 | sort | tr '\n' ' '); }

# ---- One cut -------------------------------------------------------------------------------
# The ways of cutting and of bringing the board back.  CUT: shutdown, the file system shut down
# with its log not flushed (what it had not made durable is lost); image, the image copied as
# the block device holds it at that instant; written, the file system flushed, then shut down
# (every byte the night had written reached the disk before the power went, as after the
# kernel's writeback).  AFTER: same, mounted again from the same loop device; renumbered, from
# another loop device (every file's device number changes); cp, rsync: the board copied to a
# new directory that takes its place (every file's inode changes).
# clang-format off
ways=(
  "shutdown|same"
  "shutdown|renumbered"
  "image|renumbered"
  "shutdown|cp"
  "shutdown|rsync"
  "written|renumbered"
  "written|cp"
  "written|rsync"
)
# clang-format on
if ! command -v rsync >/dev/null; then
  echo "rsync is missing (Debian package rsync): the board is not copied with it"
  mapfile -t ways < <(printf '%s\n' "${ways[@]}" | grep -v rsync)
fi

# A loop device for IMAGE.  The tests of the other file systems attach theirs at the same time,
# so the device is checked to hold IMAGE, and the attach tried again if another took it.
attach() { # IMAGE
  local attached
  for _ in 1 2 3 4 5; do
    attached=$(losetup -f --show "$1" 2>/dev/null) &&
      [ "$(losetup -n -O BACK-FILE "$attached")" = "$1" ] && echo "$attached" && return 0
    sleep 0.2
  done
  return 1
}
# Mounts loop device DEV on the mount point; a device that was just attached may not be
# ready at once, so a refused mount is tried again before it counts as a failure.
mount_dev() { # DEV
  for _ in 1 2 3; do
    mount ${mount_options:+-o "$mount_options"} "$1" "$mnt" 2>"$work/mount.err" && return 0
    sleep 0.3
  done
  cat "$work/mount.err"
  echo "the loop devices: $(losetup -n -O NAME,BACK-FILE | tr '\n' ' ')"
  echo "mounted: $(findmnt -rn -o TARGET,SOURCE | grep "$work" | tr '\n' ' ')"
  dmesg 2>/dev/null | grep "${1#/dev/}" | tail -n 3
  return 1
}

# Call K of the night's report, relative to the board, after WORD ("after fsync KORANTIX.BAT").
call_text() { # K WORD
  local text
  text=$(grep "^$1 " "$work/night" | cut -d' ' -f3- | sed "s|$board/||g; s|$board\>|.|g; s| \./| |g")
  if [ -n "$text" ]; then
    echo "$2 $text"
  elif [ "$1" -lt 1 ]; then
    echo "$2 the start of the night"
  else
    echo "$2 the end of the night"
  fi
}

# The processes that hold the mount point: their working directory or a file open under it.
holders() {
  local p link
  for p in /proc/[0-9]*; do
    for link in "$p/cwd" "$p"/fd/*; do
      case $(readlink "$link" 2>/dev/null) in
        "$mnt" | "$mnt"/*)
          echo "${p#/proc/} ($(tr '\0' ' ' <"$p/cmdline"))"
          break
          ;;
      esac
    done
  done | tr '\n' ' '
}

# A fresh file system from the empty image, attached and mounted (tried again from the copy on,
# should another test's device work get in the way: nothing of the night has happened yet).
fresh_file_system() { # IMAGE
  for _ in 1 2 3; do
    cp --sparse=always "$work/empty.img" "$1"
    dev=$(attach "$1") && mount_dev "$dev" && return 0
    [ -n "$dev" ] && losetup -d "$dev"
  done
  fail "cannot mount a fresh $fs"
  return 1
}

# Runs the night on a fresh file system held back at call N, cuts it there in the way given and
# brings the board back; returns 3 when the night made fewer than N calls.
cut_at() { # N CUT AFTER
  local n=$1 cut=$2 after=$3 cut_command stopped image=$work/fs.img dev_before
  fresh_file_system "$image" || return 1
  make_board
  dev_before=$(stat -c %d "$board/DISPLAY/VELDOR.BBS")
  case $cut in
    shutdown) cut_command="xfs_io -x -c shutdown '$mnt'" ;;
    image) cut_command="cp --sparse=always '$image' '$work/cut.img'" ;;
    written) cut_command="sync -f '$mnt' && xfs_io -x -c shutdown '$mnt'" ;;
  esac
  ASAN_OPTIONS=$traced_asan "$stopper" --at "$n" --under "$board" --cut "$cut_command" --report "$work/calls" -- \
    "$bin/korantix-daily" --quiet "$board" </dev/null >"$work/out" 2>"$work/err"
  stopped=$?
  if [ $stopped -eq 3 ] && [ "$n" -gt "$calls" ]; then
    # The instant after the night's last call: the night has ended, and the cut comes after.
    sh -c "$cut_command" || fail "the cut failed: $cut_command"
    stopped=0
    echo "$n - the end of the night" >>"$work/calls"
  elif [ $stopped -eq 3 ]; then
    umount "$mnt" && losetup -d "$dev"
    return 3
  fi
  [ $stopped -eq 0 ] || fail "stop_at_call ended with status $stopped: $(cat "$work/err")"
  grep -q '^cut command failed' "$work/calls" && fail "the cut failed: $cut_command"
  at_call="$(call_text $((n - 1)) after), $(call_text "$n" before)"

  umount "$mnt" || fail "cannot unmount after the cut; held by: $(holders)"
  local old_dev=$dev
  case $cut/$after in
    shutdown/same) ;;
    shutdown/* | written/*)
      # Attached again while the old device still stands, so that it gets another number.
      [ "$after" = renumbered ] && dev=$(attach "$image") ;;
    image/renumbered) dev=$(attach "$work/cut.img") ;;
  esac
  [ "$dev" = "$old_dev" ] || losetup -d "$old_dev"
  mount_dev "$dev" || {
    fail "cannot mount $fs again after the cut at call $n ($at_call)"
    return 1
  }
  # btrfs hands its files a device number of its own at each mount, the first one free (and the
  # other tests take and free numbers meanwhile): while it comes back under the number it had,
  # a small file system mounted first takes that number, and it is mounted again.
  local holds=0
  while [ "$after" = renumbered ] && [ $holds -lt 5 ] &&
    [ "$(stat -c %d "$board/DISPLAY/VELDOR.BBS")" = "$dev_before" ]; do
    holds=$((holds + 1))
    if ! { umount "$mnt" && mkdir -p "$work/hold/$holds" &&
      mount -t tmpfs -o size=64k none "$work/hold/$holds" && mount_dev "$dev"; }; then
      fail "cannot mount $fs again under another device number"
      return 1
    fi
  done
  for ((; holds > 0; holds--)); do umount "$work/hold/$holds"; done
  if [ "$after" = renumbered ] && [ "$(stat -c %d "$board/DISPLAY/VELDOR.BBS")" = "$dev_before" ]; then
    fail "the board came back under the same device number"
  fi
  case $after in
    cp) cp -a "$board" "$work/mnt/copy" ;;
    rsync) rsync -a "$board/" "$work/mnt/copy/" ;;
  esac
  if [ -d "$work/mnt/copy" ]; then rm -rf "$board" && mv "$work/mnt/copy" "$board"; fi
  return 0
}

# The next night on the board as the cut left it, and its verdict.
next_night() {
  local figures waiting status last
  if [ "$(findmnt -n -o SOURCE "$mnt")" != "$dev" ] || [ ! -f "$board/KORANTIX.CFG" ]; then
    fail "the board is not there after the cut: mounted $(findmnt -rn -o TARGET,SOURCE | grep "$work" | tr '\n' ' '), device $dev ($(losetup -n -O NAME,BACK-FILE | tr '\n' ' ')); holding: $(find "$mnt" -maxdepth 2 | tr '\n' ' ')"
    findmnt "$mnt" >/dev/null && umount "$mnt"
    losetup -d "$dev"
    return
  fi
  for row in "${second_night[@]}"; do
    # shellcheck disable=SC2086
    write_entries "$board" $row
  done
  "$bin/korantix-daily" --quiet "$board" </dev/null >"$work/out" 2>"$work/err"
  status=$?
  figures=$(screen_figures)
  case $status in
    0)
      if [ "$figures" != "${expected[*]}" ]; then
        fail "status 0, figures $figures where ${expected[*]} is right; left: $(board_state)"
      elif ! cmp -s "$board/DISPLAY/VELDOR.BBS" <(updated_screen); then
        fail "status 0, the screen changed outside its date and figures"
      fi
      [ -s "$work/err" ] && fail "status 0 with standard error: $(cat "$work/err")"
      [ "$(board_state)" = "./DISPLAY ./DISPLAY/VELDOR.BBS ./KORANTIX.CFG ./KORANTIX.HIS " ] ||
        fail "status 0, left: $(board_state)"
      # The history holds each night the screen shows, once.
      "$bin/korantix-daily" --check "$board" </dev/null >"$work/check" 2>&1 ||
        fail "status 0, the check: $(cat "$work/check")"
      ;;
    1)
      # Nothing lost or counted twice: what the screen shows and what still waits add up to
      # every entry written, each once.
      waiting=$(waiting_entries)
      read -r fd fu fw <<<"$figures"
      read -r wd wu ww <<<"$waiting"
      total="$((fd + wd)) $((fu + wu)) $((fw + ww))"
      last=$(tail -n 1 "$work/err")
      if [ "$total" != "${expected[*]}" ]; then
        fail "status 1 ($last), figures $figures and $waiting waiting where ${expected[*]} is right; left: $(board_state)"
      elif [ "${last#korantix-daily: }" = "$last" ]; then
        fail "status 1 without the job's own line: $last"
      else
        stops=$((stops + 1))
        echo "status 1 after $fs $case_name: $last"
      fi
      ;;
    *) fail "status $status: $(tail -n 3 "$work/err")" ;;
  esac
  umount "$mnt" && losetup -d "$dev"
}

# The instants of the representative sweep: the cut just before each sync, rename or removal
# of the night and before each write of the screen (where the most is made but not yet
# durable), and the cut after the night's last call.
representative() { # the report of a whole night
  awk '/^[0-9]+ / && ($3 ~ /sync|rename|unlink|rmdir/ || $0 ~ /VELDOR\.BBS/) { print $1 }' "$1" |
    tr '\n' ' '
}

# A whole night first, to learn its calls.
fresh_file_system "$work/fs.img" && make_board
ASAN_OPTIONS=$traced_asan "$stopper" --at 1000000 --under "$board" --report "$work/night" -- \
  "$bin/korantix-daily" --quiet "$board" </dev/null >"$work/out" 2>"$work/err"
grep -q '^ended with status 0$' "$work/night" || {
  echo "FAIL $fs: a night without a cut: $(cat "$work/night" "$work/err")"
  exit 1
}
umount "$mnt" && losetup -d "$dev"
calls=$(grep -c '^[0-9]' "$work/night")
picked="$(representative "$work/night")$((calls + 1))"
echo "$fs: a night makes $calls calls that change the board; sweep: $sweep"

for way in "${ways[@]}"; do
  IFS='|' read -r cut after <<<"$way"
  if [ -n "${REALCUT_ONLY:-}" ]; then
    # One cut alone, to look at it: REALCUT_ONLY='written|cp 33' (the night's output is shown).
    [ "$way" = "${REALCUT_ONLY% *}" ] || continue
    instants=${REALCUT_ONLY##* }
  elif [ "$sweep" = full ] || [ "$way" = "shutdown|same" ]; then
    instants=$(seq 1 $((calls + 1)) | tr '\n' ' ')
  else
    instants=$picked
  fi
  for n in $instants; do
    case_name="$cut/$after at call $n" at_call='' case_failed=no
    cut_at "$n" "$cut" "$after"
    case $? in
      0)
        case_name="$cut/$after at call $n: $at_call"
        cases=$((cases + 1))
        next_night
        if [ $case_failed = no ] && is_known; then
          echo "NOW PASSES $fs $cut/$after $at_call: take it off the known failures"
        fi
        [ -n "${REALCUT_ONLY:-}" ] && cat "$work/calls" "$work/out" "$work/err"
        ;;
      3) break ;;
      *) findmnt "$mnt" >/dev/null && umount "$mnt" ;;
    esac
    if [ $case_failed = yes ]; then
      if [ -n "$at_call" ] && is_known; then known=$((known + 1)); else failures=$((failures + 1)); fi
    fi
  done
done

echo "$fs: $cases cuts, $failures failed, $known known to fail," \
  "$stops ended the next night with status 1 and nothing lost"
[ $failures -eq 0 ] || exit 1
