# Shared by the setup-program tests that run under Wine in a prefix of their
# own (installer-test.sh, native-messaging-install-test.sh). Sourced after the
# test has defined fail().

# Waits (at most `limit` seconds, a guard against a hang, not a timing) until
# the command succeeds.
wait_for() {
  local what=$1 limit=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || fail "gave up waiting for $what"
    sleep 0.2
  done
}

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env"
wine_program=$(find_wine) || fail "wine64 is not installed"
wineserver=$(find_wineserver "$wine_program") || fail "wineserver not found"

# "$wine" runs a Windows program to its end, for at most five minutes (a guard
# against a hang, not a timing); one that runs out says so on the test's own
# error output, wherever the program's output goes. A program left running in
# the background is started with "$wine_program" itself.
exec {limit_report}>&2
run_wine() {
  local status=0
  timeout -k 10 300 "$wine_program" "$@" || status=$?
  if ((status == 124 || status == 137)); then
    echo "${0##*/}: wine $* did not finish within 300 s" >&"$limit_report"
  fi
  return "$status"
}
wine=run_wine

# A fresh work folder whose prefix/ the test's Wine uses; the Wine server is
# stopped when the test ends.
fresh_prefix() {
  rm -rf "$1"
  mkdir -p "$1"
  wine_settings "$1/prefix"
  # Wine reads command lines and file names in the locale's encoding.
  export LC_ALL=C.UTF-8
  trap '"$wineserver" -k 2>/dev/null || true' EXIT
}

# Creates the prefix (reporting Windows 10, as the Windows Node runtime
# needs) and keeps one Wine server for the whole test; then drive_c, the
# user's profile (as a Windows path) and unix_path() are known.
start_prefix() {
  make_prefix || fail "cannot make the Wine prefix $WINEPREFIX"
  "$wineserver" -w
  "$wineserver" -p </dev/null >/dev/null 2>&1
  drive_c=$WINEPREFIX/drive_c
  user=$(ls "$drive_c/users" | grep -vx Public | head -n1)
  profile="C:\\users\\$user"
}

unix_path() { local p=${1#C:\\}; echo "$drive_c/${p//\\//}"; }
