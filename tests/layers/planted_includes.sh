#!/bin/sh
# The layer check on a copy of the sources with one include planted at a time: every include
# that breaks the layers fails the check and is named in its report, in either include form, in
# the program folders as in the library, after a comment on its line and continued with a
# backslash; the includes the layers allow pass, and so do includes inside comments.  Units
# whose includes go round in a circle fail it too.
#
#   planted_includes.sh CMAKE SOURCE_ROOT
set -eu
cmake=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir "$tree"
for folder in runtime updater config shared daily; do
  if [ -d "$root/$folder" ]; then
    cp -R "$root/$folder" "$tree/$folder"
  fi
done

failures=0
check() {
  "$cmake" -DTREE_DIR="$tree" -DSTAMP="$work/stamp" -P "$tree/runtime/check_layers.cmake" \
    >"$work/out" 2>&1
}

# Name | planted file | its lines (printf %b: \n a line end, \\ a backslash) | the include as the
# report shows it, when it is not the line itself: each must fail the check, naming the file
# and the include.
refused='upward-quoted|runtime/base/planted.h|#include "runtime/frame/frame.h"
upward-angle|runtime/base/planted.h|#include <runtime/frame/frame.h>
upward-angle-spaced|runtime/values/planted.cc|  #  include<runtime/files/recfile.h>
beside-angle|runtime/files/planted.cc|#include <runtime/terminal/terminal.h>
files-includes-console-beside|runtime/files/planted.h|#include "runtime/console/console.h"
terminal-includes-console|runtime/terminal/planted.cc|#include "runtime/console/console.h"
terminal-includes-values-beside|runtime/terminal/planted.h|#include <runtime/values/text.h>
values-includes-terminal-beside|runtime/values/planted.cc|#include "runtime/terminal/keys.h"
library-includes-a-program|runtime/frame/planted.cc|#include <updater/log_lines.h>
library-includes-shared|runtime/files/planted.h|#include "shared/config_record.h"
library-includes-an-unknown-folder|runtime/base/planted.cc|#include "log_lines.h"
config-includes-updater-quoted|config/planted.cc|#include "updater/log_lines.h"
config-includes-updater-angle|config/planted.cc|#include <updater/log_lines.h>
updater-includes-config|updater/planted.h|#include <config/plovante.h>
shared-includes-updater|shared/planted.h|#include "updater/display_record.h"
program-includes-a-test-helper|updater/planted.cc|#include <support/fake_terminal.h>
updater-includes-daily|updater/planted.h|#include "daily/night.h"
database-outside-the-daily-job|updater/planted.cc|#include <sqlite3.h>
database-in-the-library|runtime/files/planted.cc|#include <sqlite3.h>
after-a-comment|runtime/base/planted.h|/* the frame */ #include "runtime/frame/frame.h"|"runtime/frame/frame.h"
after-a-comment-of-two-lines|runtime/values/planted.h|/* the files,\n   for the record */ #include <runtime/files/recfile.h>|<runtime/files/recfile.h>
comment-inside|runtime/files/planted.h|#include /* the screen */ "runtime/console/console.h"|"runtime/console/console.h"
continued-with-a-backslash|runtime/values/planted.cc|#include \\\n"runtime/console/console.h"|"runtime/console/console.h"
directive-continued|runtime/base/planted.cc|# \\\ninclude <runtime/frame/frame.h>|<runtime/frame/frame.h>
digraph|runtime/terminal/planted.cc|%:include "runtime/files/recfile.h"|"runtime/files/recfile.h"
after-a-comment-opener-in-a-text|runtime/base/planted.cc|const char* kOpener = "/*";\n#include "runtime/frame/frame.h"|"runtime/frame/frame.h"'

# Name | planted file | its include line: each must pass.
allowed='library-lower-layer-angle|runtime/frame/planted.cc|#include <runtime/base/error.h>
library-own-layer|runtime/terminal/planted.cc|#include "runtime/terminal/keys.h"
terminal-base|runtime/terminal/planted.h|#include <runtime/base/signals.h>
console-terminal|runtime/console/planted.cc|#include "runtime/terminal/terminal.h"
library-system-headers|runtime/base/planted.cc|#include <sys/stat.h>
program-library-and-shared|config/planted.cc|#include <runtime/frame/frame.h>
updater-shared-angle|updater/planted.cc|#include <shared/config_record.h>
shared-library|shared/planted.h|#include "runtime/files/recfile.h"
program-system-headers|updater/planted.h|#include <cstdio>
daily-job-updater-and-library|daily/planted.cc|#include "updater/korantix.h"\n#include <runtime/frame/frame.h>
daily-job-database|daily/planted.cc|#include <sqlite3.h>
inside-a-block-comment|runtime/base/planted.cc|/*\n#include "runtime/frame/frame.h"\n*/
after-a-line-comment|runtime/base/planted.cc|// #include "runtime/frame/frame.h"
after-a-closed-comment|runtime/frame/planted.cc|/* the errors */ #include "runtime/base/error.h"'

if ! check; then
  echo "FAIL the-sources-as-they-are: the check refuses them"
  cat "$work/out"
  failures=$((failures + 1))
fi

plant() {
  mkdir -p "$(dirname "$tree/$2")"
  printf '// planted\n%b\n' "$3" >"$tree/$2"
}

while IFS='|' read -r name file line shown; do
  plant "$name" "$file" "$line"
  if [ -z "$shown" ]; then
    shown=$(printf '%s\n' "$line" | sed 's/^[ #]*include[ ]*//')
  fi
  if check; then
    echo "FAIL $name: $file with '$line' passes the check"
    failures=$((failures + 1))
  elif ! grep -qF "  $file (" "$work/out" || ! grep -qF "includes $shown" "$work/out"; then
    echo "FAIL $name: the report does not name $file and $shown"
    cat "$work/out"
    failures=$((failures + 1))
  fi
  rm "$tree/$file"
done <<CASES
$refused
CASES

while IFS='|' read -r name file line; do
  plant "$name" "$file" "$line"
  if ! check; then
    echo "FAIL $name: $file with '$line' is refused"
    cat "$work/out"
    failures=$((failures + 1))
  fi
  rm "$tree/$file"
done <<CASES
$allowed
CASES

# Units whose includes go round: a header that includes a unit whose source file includes it
# back, and a circle of three through a header alone.  Each fails the check, which names the
# units of the circle in their order.
circle() {
  name=$1
  expected=$2
  shift 2
  planted=""
  while [ "$#" -gt 0 ]; do
    plant "$name" "$1" "$2"
    planted="$planted $1"
    shift 2
  done
  if check; then
    echo "FAIL $name: the circle passes the check"
    failures=$((failures + 1))
  elif ! grep -qF "units $expected go round" "$work/out"; then
    echo "FAIL $name: the report does not name the circle $expected"
    cat "$work/out"
    failures=$((failures + 1))
  fi
  for file in $planted; do
    rm "$tree/$file"
  done
}
circle header-and-source \
  "runtime/files/planted_state -> runtime/files/planted_table -> runtime/files/planted_state" \
  runtime/files/planted_state.h '#include "runtime/files/planted_table.h"' \
  runtime/files/planted_table.h '#pragma once' \
  runtime/files/planted_table.cc '#include "runtime/files/planted_state.h"'
circle three-units \
  "updater/planted_a -> updater/planted_b -> updater/planted_c -> updater/planted_a" \
  updater/planted_a.cc '#include "updater/planted_b.h"' \
  updater/planted_b.h '#include "updater/planted_c.h"' \
  updater/planted_c.h '#include "updater/planted_a.h"' \
  updater/planted_a.h '#pragma once'
circle host-implementation \
  "runtime/terminal/planted -> runtime/terminal/planted_state -> runtime/terminal/planted" \
  runtime/terminal/planted.h '#pragma once' \
  runtime/terminal/planted_posix.cc '#include "runtime/terminal/planted_state.h"' \
  runtime/terminal/planted_state.h '#include "runtime/terminal/planted.h"'

[ "$failures" -eq 0 ] || exit 1
echo "layer check: every planted break and circle refused, every allowed include passed"
