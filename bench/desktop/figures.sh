#!/usr/bin/env bash
# Start-up time (with its steps), idle memory and idle CPU of the desktop host
# in each case: window shown, shown and then closed, started with --background
# and never shown. See figures.cjs.
#
#   bench/desktop/figures.sh <build dir> [starts] [idle seconds]
#
# starts defaults to 5 and idle seconds to 60; `figures.sh DIR 1 5` is a quick
# check, and idle seconds 0 gives the start-up figures alone. A build folder
# that does not exist yet is configured as the figures want it: Release, with
# the start-up trace (DUVOVU_STARTUP_TRACE), the window probe of the desktop
# tests and the start-up floor (bench/desktop/web_floor.cpp). The host is
# brought up to date first. FIGURES_CPUS=2,3 runs everything pinned to those
# CPUs (taskset), the host and the floor alike.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: figures.sh <build dir> [starts] [idle seconds]}
starts=${2:-5}
idle=${3:-60}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  # -O2: GCC 12 at -O3 reports false string-overflow warnings, which -Werror stops.
  cmake -S "$here/../.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DDUVOVU_STARTUP_TRACE=ON -DDUVOVU_BUILD_TESTS=ON >/dev/null
fi
build=$(cd "$build" && pwd)
targets=(corvanta-duvovu)
known=$(cmake --build "$build" --target help)
for optional in duvovu-desktop-probe duvovu-web-floor; do
  if grep -q "^$optional:" <<<"$known"; then targets+=("$optional"); fi
done
cmake --build "$build" --target "${targets[@]}" -j2 >/dev/null
grep -q '^DUVOVU_STARTUP_TRACE:BOOL=ON' "$build/CMakeCache.txt" ||
  echo "figures.sh: $build has no start-up trace (DUVOVU_STARTUP_TRACE); only totals are shown" >&2
mkdir -p "$build/desktop-tests"
pin=()
if [[ -n "${FIGURES_CPUS:-}" ]]; then pin=(taskset -c "$FIGURES_CPUS"); fi
exec "$here/../../scripts/test-session" env DUVOVU_BUILD_DIR="$build" FIGURES_CPUS="${FIGURES_CPUS:-}" \
  "${pin[@]}" node "$here/figures.cjs" "$starts" "$idle" </dev/null
