#!/usr/bin/env bash
# The test command: installs what the tests need (as root, with apt-get; otherwise it names the
# one apt-get line to run), then configures, builds and tests the release build.
#
#   ./run-tests.sh [PRESET]      # release (default), sanitize or debug
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
preset=${1:-release}
"$here/tools/need-packages.sh" cmake ninja-build g++ libgtest-dev libgmock-dev libsqlite3-dev librsvg2-bin \
  libxml2-utils tmux strace groff-base locales
cd "$here"
exec cmake --workflow --preset "$preset"
