#!/usr/bin/env bash
# The update chain's suite under Wine, against the update suite's release host
# on the Linux side (a Windows program cannot start it):
#
#   update-chain-test.sh <work-dir> <setup-program.exe> <runner...> <suite.exe>
#
# Makes the release fixtures into <work-dir> (make-release-fixtures.sh, with
# the stand-in setup program signed by the test publisher as
# setup-program.exe), starts release-server.cjs on <work-dir>/www (the HTTPS
# release host, a CONNECT proxy that tunnels to it and one that refuses every
# tunnel), hands the suite the folder and the server's ports in
# DUVOVU_RELEASE_DIR and DUVOVU_RELEASE_PORTS, runs it with the runner
# (scripts/windows-test --run <prefix>) and stops the server.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
update=$here/../integration/update
work=$(realpath -m "$1")
program=$2
shift 2

fail() { echo "update-chain-test: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/www"
sh "$update/make-release-fixtures.sh" "$work" "$program" ||
  fail "cannot make the release fixtures: $(cat "$work/fixtures.log")"

coproc server { exec /usr/bin/node "$update/release-server.cjs" "$work/www" "$work/server.pem" "$work/server.key"; }
server_pid=$server_PID
# Ended by its id: a helper process Wine starts during the suite may hold the
# server's input open, so its end would never come.
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
read -r -t 60 ports <&"${server[0]}" || fail "the release server did not say its ports within a minute"

export DUVOVU_RELEASE_DIR="Z:$work" DUVOVU_RELEASE_PORTS="$ports"
# The person's proxy variables would come before the prefix's Internet Settings.
unset https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
"$@"
