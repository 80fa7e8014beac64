#!/usr/bin/env bash
# Renders the manual pages and fails on any warning: mandoc -Tlint where mandoc is installed,
# else groff with every warning on.  Exit status 77 (skipped) when neither is there.
set -uo pipefail
status=0
for page in "$@"; do
  if command -v mandoc >/dev/null; then
    out=$(mandoc -Tlint -W warning "$page" 2>&1)
  elif command -v groff >/dev/null; then
    out=$(groff -t -ww -b -z -man "$page" 2>&1)
  else
    echo "neither mandoc nor groff is installed"
    exit 77
  fi
  if [ -n "$out" ]; then
    echo "$page:"
    echo "$out"
    status=1
  fi
  # The page renders to text with its sections.
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" ENVIRONMENT EXAMPLES DIAGNOSTICS \
    "REPORTING BUGS" AUTHORS COPYRIGHT "SEE ALSO"; do
    grep -q "^\.SH \"\?$section\"\?$" "$page" || { echo "$page: no section $section"; status=1; }
  done
done
exit $status
