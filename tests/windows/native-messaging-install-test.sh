#!/usr/bin/env bash
# Setup's browser host registration under Wine, in a fresh prefix of its own:
#
#   native-messaging-install-test.sh <work-dir> <host.exe> <scripted-agent.exe> <manifest.json>
#
# Builds the setup program from a layout with the build's manifest (which
# gives the host's name and origins), then for each install folder of a table
# (the default one, and one named with letters outside the ANSI code page)
# installs it silently: Chrome's and Edge's keys hold the full path of the
# manifest beside the program, whose "path" is the installed program, in
# UTF-8, and the program found that way relays; setup run again leaves them
# so. The silent uninstall removes both keys and the manifest, but leaves keys
# that point to another installation's manifest.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(realpath -m "$1")
host_exe=$2
agent_exe=$3
build_manifest=$4

fail() { echo "native-messaging-install-test: $*" >&2; exit 1; }
trap 'echo "native-messaging-install-test: failed at line $LINENO" >&2' ERR
. "$here/wine-prefix.sh"
fresh_prefix "$work"

host_name=$(basename "$build_manifest" .json)
# The build's manifest, read with the system's Node: name and origins.
json() { node -e 'const m = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); console.log(JSON.stringify(eval(process.argv[2])))' "$@"; }
origins=$(json "$build_manifest" m.allowed_origins)
origin=$(json "$build_manifest" 'm.allowed_origins[0]' | tr -d '"')

layout=$work/layout
mkdir -p "$layout/sidecar"
cp "$host_exe" "$layout/corvanta-duvovu.exe"
cp "$agent_exe" "$layout/bridge-node.exe"
cp "$(dirname "$host_exe")/duvovu-publisher-check.exe" "$layout/"
cp "$build_manifest" "$layout/"
printf 'echo\n' >"$layout/sidecar/agent.cjs"
printf 'record C:\\\\records\\\\browser-host.jsonl\necho\n' >"$layout/sidecar/browser-host.cjs"
printf 'the licences of the code of others\n' >"$layout/THIRD-PARTY-NOTICES.txt"
"$root/packaging/windows/make-installer" "$layout" "$work/corvanta-duvovu-setup.exe" >/dev/null
setup=$work/corvanta-duvovu-setup.exe

start_prefix
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.quenrich.corvanta.bridge'
browser_keys=(
  "HKCU\\Software\\Google\\Chrome\\NativeMessagingHosts\\$host_name"
  "HKCU\\Software\\Microsoft\\Edge\\NativeMessagingHosts\\$host_name"
)
# The default value of a key, or nothing. ("reg query" prints letters outside
# the console's code page as "?"; an exported .reg file is UTF-16.)
default_value() {
  rm -f "$drive_c/key.reg"
  "$wine" reg export "$1" 'C:\key.reg' /y </dev/null >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$drive_c/key.reg" | tr -d '\r' | sed -n 's/^@="\(.*\)"$/\1/p' | sed 's/\\\\/\\/g'
}
records=$drive_c/records

install_into() {
  # Setup installs where the installed copy is (NSIS reads /D= only
  # unquoted, and Wine quotes an argument with spaces).
  "$wine" reg add "$uninstall_key" /v InstallLocation /d "$1" /f </dev/null >/dev/null 2>&1 ||
    fail "cannot name the install folder"
  local status=0
  "$wine" "$setup" /S </dev/null >/dev/null 2>&1 || status=$?
  if ((status)); then
    # What setup left says which step failed (1: a file could not be put in place).
    find "$(unix_path "$1")" -maxdepth 2 >&2 2>/dev/null || true
    fail "silent setup into $1 failed with status $status"
  fi
}

uninstall_from() {
  "$wine" "$1\\uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "silent uninstall from $1 failed"
  # The uninstaller runs on from a copy of itself in the temporary folder.
  removed() { [[ ! -e $(unix_path "$1") ]]; }
  wait_for "the uninstaller to finish" 60 removed "$1"
}

check_registered() {
  local install_dir=$1 manifest="$1\\$host_name.json"
  for key in "${browser_keys[@]}"; do
    [[ $(default_value "$key") == "$manifest" ]] || fail "$key holds \"$(default_value "$key")\", not $manifest"
  done
  local file
  file=$(unix_path "$manifest")
  [[ -f $file ]] || fail "no manifest beside the program"
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null || fail "the manifest is not UTF-8"
  [[ $(json "$file" m.name) == "\"$host_name\"" ]] || fail "manifest name: $(json "$file" m.name)"
  [[ $(json "$file" m.type) == '"stdio"' ]] || fail "manifest type: $(json "$file" m.type)"
  [[ $(json "$file" m.allowed_origins) == "$origins" ]] || fail "manifest origins: $(json "$file" m.allowed_origins)"
  local program
  program=$(json "$file" m.path | node -e 'process.stdout.write(JSON.parse(require("fs").readFileSync(0, "utf8")))')
  [[ $program == "$install_dir\\corvanta-duvovu.exe" ]] || fail "manifest path: $program"

  # The program the manifest names relays, taking the origin and leaving
  # what Chrome adds after it.
  rm -rf "$records"
  mkdir -p "$records"
  local answer
  answer=$(printf '{"id":1,"method":"ping","value":null}\n' |
    "$wine" "$program" "$origin" --parent-window=0 2>/dev/null | tr -d '\r') || fail "the relay failed"
  [[ $answer == '{"id":1,"result":{"method":"ping","value":null}}' ]] || fail "the relay answered: $answer"
  head -n1 "$records/browser-host.jsonl" | grep -Fq "\"argv\":[\"${install_dir//\\/\\\\}\\\\sidecar\\\\browser-host.cjs\",\"$origin\"]" ||
    fail "the script was started with: $(head -n1 "$records/browser-host.jsonl")"
}

check_unregistered() {
  for key in "${browser_keys[@]}"; do
    ! "$wine" reg query "$key" </dev/null >/dev/null 2>&1 || fail "$key is still there"
  done
}

default_dir="$profile\\AppData\\Local\\Programs\\Corvanta Duvovu"
for install_dir in "$default_dir" "C:\\Programs\\Юлия 東京\\Corvanta Duvovu"; do
  echo "native-messaging-install-test: into $install_dir"
  install_into "$install_dir"
  check_registered "$install_dir"
  # Setup again, as an update runs it.
  install_into "$install_dir"
  check_registered "$install_dir"
  uninstall_from "$install_dir"
  check_unregistered
done

# Two installations: uninstalling the one the keys do not point to leaves them.
other_dir="C:\\Programs\\Other Duvovu"
install_into "$other_dir"
install_into "$default_dir"
uninstall_from "$other_dir"
check_registered "$default_dir"
uninstall_from "$default_dir"
check_unregistered
echo "native-messaging-install-test: passed"
