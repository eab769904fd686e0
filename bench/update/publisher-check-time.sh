#!/usr/bin/env bash
# Wall time of the Windows publisher check's child process under Wine: our
# tool (WinVerifyTrust, then O and CN) against the PowerShell command it
# replaced, each started the same way on the same signed installer, with one
# Wine server kept running so neither pays for starting it.
#
#   bench/update/publisher-check-time.sh <windows-build-dir> [runs]
#
# Uses the build's Wine prefix and the fixtures the Windows publisher suite
# signs (build windows_publisher_tests first), with the fixtures' root trusted
# meanwhile (duvovu-root-holder), so our tool runs the whole check and passes.
# Wine's powershell.exe is a stub
# that exits 0 at once whatever it is asked, so its figure is a lower bound
# for the real PowerShell, which loads .NET before it checks anything.
set -euo pipefail
build=$(realpath "$1")
runs=${2:-20}
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
fixtures=$build/tests/windows/publisher-fixtures
installer="Z:$fixtures/setup.exe"
"$wineserver" -p
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; "$wineserver" -k; rm -rf "$work"' EXIT
"$wine" cmd /c exit </dev/null >/dev/null 2>&1  # the prefix's services are up

# The root stays trusted until the holder's input closes (at exit).
mkfifo "$work/hold"
"$wine" "$build/test-bin/duvovu-root-holder.exe" "Z:$fixtures/root.pem" "Z:$work/ready" <"$work/hold" &
exec 3>"$work/hold"
while [[ ! -e $work/ready ]]; do
  kill -0 $! 2>/dev/null || { echo "the fixtures' root could not be trusted" >&2; exit 1; }
  sleep 0.1
done

time_runs() {  # label command...
  local label=$1 start end status
  shift
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do
    status=0
    "$@" </dev/null >/dev/null 2>&1 || status=$?
  done
  end=$(date +%s%N)
  echo "$label: $(((end - start) / runs / 1000000)) ms per check over $runs runs (last exit status $status)"
}
time_runs "duvovu-publisher-check.exe" "$wine" "$build/bin/duvovu-publisher-check.exe" \
  --organization "Quenrich Test" --common-name "Quenrich Test Publisher" -- "$installer"
script="\$s = Get-AuthenticodeSignature -LiteralPath '$installer'; if (\$s.Status -ne 'Valid') { exit 1 }"
time_runs "powershell.exe (Wine's stub)" "$wine" 'C:\windows\system32\WindowsPowerShell\v1.0\powershell.exe' \
  -NoLogo -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command "$script"
