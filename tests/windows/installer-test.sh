#!/usr/bin/env bash
# The per-user setup program under Wine, in a fresh prefix of its own:
#
#   installer-test.sh <work-dir> <host.exe> <scripted-agent.exe> [stand-in]
#
# Builds the setup program from a test layout (the host, the scripted agent
# as bridge-node.exe, scenario files as sidecar/), signs it with a throw-away
# code-signing certificate and checks that signature as the publisher check
# does, then for each install folder of a table (the default one, and folders
# named with letters inside and outside the ANSI code page) installs it
# silently, starts the installed host in the background, sees "initialize"
# and the relay answer from there, runs setup again over the running host (as
# an update does: it stops the host in order and starts it again), runs it
# once more while a browser relay runs the installed programs (setup sets
# them aside; the host's next start removes them), stops the
# host with "--quit" and uninstalls silently: program files, shortcut,
# uninstall entry and Run value are gone, the storage directory and the
# credential stay.
#
# With "stand-in" the host is some other Windows program (until the host
# builds for Windows): only installing and uninstalling are checked.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(realpath -m "$1")
host_exe=$2
agent_exe=$3
stand_in=${4-}

fail() { echo "installer-test: $*" >&2; exit 1; }
trap 'echo "installer-test: failed at line $LINENO" >&2' ERR
# The host opens windows (hidden ones too): a virtual display of our own.
if [[ -z ${DISPLAY-} ]]; then
  command -v xvfb-run >/dev/null || fail "needs an X display or xvfb-run"
  exec xvfb-run -a "$0" "$@"
fi
. "$here/wine-prefix.sh"
fresh_prefix "$work"

# ---- The signed setup program --------------------------------------------------
layout=$work/layout
mkdir -p "$layout/sidecar"
# Without debug information, as a release ships them (and compressed far sooner).
x86_64-w64-mingw32-strip -o "$layout/corvanta-duvovu.exe" "$host_exe"
x86_64-w64-mingw32-strip -o "$layout/bridge-node.exe" "$agent_exe"
# The publisher check's tool is built beside the host; the stand-in host
# has none, and any program fills its place there.
checker=$(dirname "$host_exe")/duvovu-publisher-check.exe
[[ -n $stand_in ]] && checker=$agent_exe
[[ -f $checker ]] || fail "$checker is missing: build the duvovu-publisher-check target"
x86_64-w64-mingw32-strip -o "$layout/duvovu-publisher-check.exe" "$checker"
printf 'record C:\\\\records\\\\agent.jsonl\necho\n' >"$layout/sidecar/agent.cjs"
printf 'echo\n' >"$layout/sidecar/browser-host.cjs"
printf 'the licences of the code of others\n' >"$layout/THIRD-PARTY-NOTICES.txt"
"$root/packaging/windows/make-installer" "$layout" "$work/unsigned-setup.exe" >/dev/null

certs=$work/certs
mkdir -p "$certs"
(
  cd "$certs"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout root.key -out root.pem -days 2 \
    -subj "/CN=Duvovu Installer Test Root" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout publisher.key -out publisher.csr \
    -subj "/CN=Quenrich Test Publisher" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ext
  openssl x509 -req -in publisher.csr -CA root.pem -CAkey root.key -CAcreateserial -days 2 -extfile ext \
    -out publisher.pem 2>/dev/null
) || fail "cannot make the test certificates"
setup=$work/corvanta-duvovu-0.2.0-setup.exe
osslsigncode sign -certs "$certs/publisher.pem" -key "$certs/publisher.key" -n "Corvanta Duvovu" \
  -in "$work/unsigned-setup.exe" -out "$setup" >/dev/null || fail "cannot sign the setup program"
fingerprint=$(openssl x509 -in "$certs/publisher.pem" -outform der | sha256sum | cut -d' ' -f1)
osslsigncode verify -in "$setup" -CAfile "$certs/root.pem" -require-leaf-hash "SHA256:$fingerprint" >/dev/null ||
  fail "the signed setup program does not pass the publisher check"
echo "installer-test: setup program $(stat -c %s "$setup") bytes, signed"

# ---- Install, run, uninstall ---------------------------------------------------
start_prefix
wreg() { "$wine" reg "$@" </dev/null >/dev/null 2>&1; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.quenrich.corvanta.bridge'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
shortcut=$(unix_path "$profile\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs")/"Corvanta Duvovu.lnk"
storage=$(unix_path "$profile\\AppData\\Roaming")/com.quenrich.corvanta.bridge
records=$drive_c/records
origin=chrome-extension://abcdefghijklmnopabcdefghijklmnop/

# Folder (empty: the default one) | what it checks
folders=(
  ""
  "C:\\Programme\\José\\Corvanta Duvovu"
  "C:\\Programs\\Юлия 東京\\Corvanta Duvovu"
)
for folder in "${folders[@]}"; do
  install_dir=${folder:-"$profile\\AppData\\Local\\Programs\\Corvanta Duvovu"}
  unix_dir=$(unix_path "$install_dir")
  echo "installer-test: into $install_dir"
  rm -rf "$records"
  mkdir -p "$records"
  # Setup installs where the installed copy is, as an update does. (NSIS
  # reads /D= only unquoted, and Wine quotes an argument with spaces.)
  if [[ -n $folder ]]; then
    wreg add "$uninstall_key" /v InstallLocation /d "$install_dir" /f || fail "cannot name the install folder"
  fi
  "$wine" "$setup" /S </dev/null >/dev/null 2>&1 || fail "silent setup failed"
  for file in corvanta-duvovu.exe bridge-node.exe duvovu-publisher-check.exe sidecar/agent.cjs sidecar/browser-host.cjs \
    THIRD-PARTY-NOTICES.txt uninstall.exe; do
    [[ -f $unix_dir/$file ]] || fail "$file is not installed"
  done
  [[ -f $shortcut ]] || fail "no Start-menu shortcut"
  wreg query "$uninstall_key" /v UninstallString || fail "no per-user uninstall entry"

  if [[ -z $stand_in ]]; then
    host_log=$work/host.log
    "$wine_program" "$install_dir\\corvanta-duvovu.exe" --background </dev/null >"$host_log" 2>&1 &
    host=$!
    initialized() { grep -q '"method":"initialize"' "$records/agent.jsonl" 2>/dev/null; }
    wait_for "the installed host to initialize its agent" 120 initialized
    grep -F '"method":"initialize"' "$records/agent.jsonl" | head -n1 | grep -Eq \
      '^\{"id":[0-9]+,"method":"initialize","value":\{"directory":"C:\\\\users\\\\[^"]+\\\\AppData\\\\Roaming\\\\com\.quenrich\.corvanta\.bridge","key":"[A-Za-z0-9+/]{43}=","mode":"personal","version":"0\.2\.0"\}\}$' ||
      fail "unexpected initialize request: $(grep -F initialize "$records/agent.jsonl" | head -n1)"
    # The agent's script path came through from the non-ASCII folder intact.
    grep -Fq "\"${install_dir//\\/\\\\}\\\\sidecar" "$records/agent.jsonl" ||
      fail "the agent was not started with the installed folder's script"

    answer=$(printf '{"id":1,"method":"ping","value":null}\n' |
      "$wine" "$install_dir\\corvanta-duvovu.exe" "$origin" 2>/dev/null | tr -d '\r') ||
      fail "the relay from the installed folder failed"
    [[ $answer == '{"id":1,"result":{"method":"ping","value":null}}' ]] ||
      fail "the relay from the installed folder answered: $answer"

    if [[ -z $folder ]]; then
      # Setup over the running host, as an update runs it: the host quits in
      # order, the files are replaced and the host it stopped starts again.
      "$wine" "$setup" /S </dev/null >/dev/null 2>&1 || fail "silent setup over the running host failed"
      grep -q '"method":"shutdown"' "$records/agent.jsonl" || fail "setup did not stop the host in order"
      started_again() { (($(grep -c '"method":"initialize"' "$records/agent.jsonl") >= 2)); }
      wait_for "setup to start the host again" 120 started_again

      # A browser's relay still runs the old programs (the host in relay mode
      # and, through it, the agent runtime): setup sets them aside and puts
      # the new ones in place; a later host start removes them once nothing
      # runs them.
      relay_input=$work/relay-input
      mkfifo "$relay_input"
      "$wine_program" "$install_dir\\corvanta-duvovu.exe" "$origin" <"$relay_input" >/dev/null 2>&1 &
      relay=$!
      exec 5>"$relay_input"
      relay_runtime() { pgrep -f 'bridge-node\.exe' >/dev/null 5>&-; }
      wait_for "the relay's agent runtime" 60 relay_runtime
      # (No other process may hold the relay's input open: it ends at its end.)
      "$wine" "$setup" /S </dev/null >/dev/null 2>&1 5>&- || fail "setup beside a running relay failed"
      for program in corvanta-duvovu.exe bridge-node.exe; do
        [[ -f $unix_dir/$program.replaced-1 && -f $unix_dir/$program ]] ||
          fail "$program was not set aside and replaced: $(ls "$unix_dir")"
      done
      started_thrice() { (($(grep -c '"method":"initialize"' "$records/agent.jsonl") >= 3)); }
      wait_for "setup to start the host again" 120 started_thrice
      exec 5>&-
      relay_ended() { ! kill -0 "$relay" 2>/dev/null; }
      wait_for "the relay to end with its input" 60 relay_ended
      wait "$relay" || true
      "$wine" "$install_dir\\corvanta-duvovu.exe" --quit </dev/null >/dev/null 2>&1 || fail "--quit failed"
      "$wine_program" "$install_dir\\corvanta-duvovu.exe" --background </dev/null >/dev/null 2>&1 &
      set_aside_gone() { [[ ! -e $unix_dir/corvanta-duvovu.exe.replaced-1 && ! -e $unix_dir/bridge-node.exe.replaced-1 ]]; }
      wait_for "the host to remove the programs set aside" 60 set_aside_gone
    fi

    status=0
    "$wine" "$install_dir\\corvanta-duvovu.exe" --quit </dev/null >/dev/null 2>&1 || status=$?
    ((status == 0)) || fail "--quit ended with $status"
    host_status=0
    host_ended() { ! kill -0 "$host" 2>/dev/null; }
    wait_for "the host to end after --quit" 60 host_ended
    wait "$host" || host_status=$?
    ((host_status == 0)) || fail "the host ended with $host_status: $(cat "$host_log")"
    grep -q '"method":"shutdown"' "$records/agent.jsonl" || fail "the agent was not shut down in order"
    [[ -d $storage ]] || fail "the host made no storage directory"
    wreg query 'HKCU\Software\Wine\Credential Manager' || fail "the host stored no credential"
  fi

  # Start at sign-in as the host registers it.
  wreg add "$run_key" /v "Corvanta Duvovu" /d "\"$install_dir\\corvanta-duvovu.exe\" --background" /f ||
    fail "cannot add the Run value"
  mkdir -p "$storage"
  echo kept >"$storage/person.txt"

  "$wine" "$install_dir\\uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "silent uninstall failed"
  # The uninstaller runs on from a copy of itself in the temporary folder.
  removed() { [[ ! -e $unix_dir ]]; }
  wait_for "the uninstaller to finish" 60 removed
  [[ ! -e $shortcut ]] || fail "the shortcut is still there"
  ! wreg query "$uninstall_key" || fail "the uninstall entry is still there"
  ! wreg query "$run_key" /v "Corvanta Duvovu" || fail "the Run value is still there"
  [[ $(cat "$storage/person.txt") == kept ]] || fail "the storage directory was touched"
  if [[ -z $stand_in ]]; then
    wreg query 'HKCU\Software\Wine\Credential Manager' || fail "the credential is gone"
  fi
done
echo "installer-test: passed"
