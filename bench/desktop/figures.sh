#!/usr/bin/env bash
# Start-up time, idle memory and idle CPU of the desktop host; see figures.cjs.
#   bench/desktop/figures.sh <build dir>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:?usage: figures.sh <build dir>}" && pwd)
mkdir -p "$build/desktop-tests"
exec "$here/../../scripts/test-session" env DUVOVU_BUILD_DIR="$build" node "$here/figures.cjs"
