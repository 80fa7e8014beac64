#!/bin/sh
# The layer check on a copy of the sources with one include planted at a time: every include
# that breaks the layers fails the check and is named in its report, in either include form and
# in the program folders as in the library; the includes the layers allow pass.
#
#   planted_includes.sh CMAKE SOURCE_ROOT
set -eu
cmake=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir "$tree"
for folder in runtime updater config shared; do
  cp -R "$root/$folder" "$tree/$folder"
done

failures=0
check() {
  "$cmake" -DTREE_DIR="$tree" -DSTAMP="$work/stamp" -P "$tree/runtime/check_layers.cmake" \
    >"$work/out" 2>&1
}

# Name | planted file | its include line: each must fail the check, naming the file and the
# include as written.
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
program-includes-a-test-helper|updater/planted.cc|#include <support/fake_terminal.h>'

# Name | planted file | its include line: each must pass.
allowed='library-lower-layer-angle|runtime/frame/planted.cc|#include <runtime/base/error.h>
library-own-layer|runtime/terminal/planted.cc|#include "runtime/terminal/keys.h"
terminal-base|runtime/terminal/planted.h|#include <runtime/base/signals.h>
console-terminal|runtime/console/planted.cc|#include "runtime/terminal/terminal.h"
library-system-headers|runtime/base/planted.cc|#include <sys/stat.h>
program-library-and-shared|config/planted.cc|#include <runtime/frame/frame.h>
updater-shared-angle|updater/planted.cc|#include <shared/config_record.h>
shared-library|shared/planted.h|#include "runtime/files/recfile.h"
program-system-headers|updater/planted.h|#include <cstdio>'

if ! check; then
  echo "FAIL the-sources-as-they-are: the check refuses them"
  cat "$work/out"
  failures=$((failures + 1))
fi

plant() {
  printf '// planted\n%s\n' "$3" >"$tree/$2"
}

while IFS='|' read -r name file line; do
  plant "$name" "$file" "$line"
  shown=$(printf '%s\n' "$line" | sed 's/^[ #]*include[ ]*//')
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

[ "$failures" -eq 0 ] || exit 1
echo "layer check: every planted break refused, every allowed include passed"
