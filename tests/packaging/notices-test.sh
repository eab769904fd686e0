#!/usr/bin/env bash
# THIRD-PARTY-NOTICES.txt names everything of others the programs link and
# ship. The list comes from the build itself, not from the notices' inputs:
# the link command ninja runs for each program (every library file and -l
# library on it that is not the build's own), and the agent runtime beside
# the programs.
#
#   notices-test.sh <build dir> <notices> <compiler> <program target>...
#
# A library a Debian package installed must have the entry of its source
# package; one of the cross-built libraries (a prefix with licenses/) the
# entry of the source package whose name it carries. A shared library the
# linker dropped (--as-needed: the program needs nothing from it) is not
# linked.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath "$1") notices=$2 compiler=$3
shift 3
fail() { echo "notices-test: $*" >&2; exit 1; }
[[ -s $notices ]] || fail "$notices is missing or empty"

has_entry() { grep -qF -- "(Debian source package $1" "$notices"; }
checked=0
check_library() {
  local library=$1 program=$2 prefix name owner licences soname
  library=$(realpath -m "$library")
  prefix=$(dirname "$(dirname "$library")")
  if [[ -d $prefix/licenses ]]; then
    name=$(basename "$library")
    for licences in "$prefix"/licenses/*; do
      [[ $name == *"$(basename "$licences" | sed 's/^lib//')"* ]] && { has_entry "$(basename "$licences")" ||
        fail "$program links $library, and the notices have no entry for $(basename "$licences")"; checked=$((checked + 1)); return; }
    done
    fail "$program links $library, which no source package of $prefix/licenses built"
  fi
  [[ $library == "$build"/* ]] && return 0
  if [[ $library == *.so || $library == *.so.* ]]; then
    soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
    grep -qxF -- "$soname" <<<"$needed" || return 0
  fi
  owner=$("$root/packaging/third-party-notices" --owner "$library") || fail "$program links $library, installed by no Debian package"
  has_entry "${owner#* }" || fail "$program links $library (Debian package ${owner% *}, source package ${owner#* }), which the notices do not name"
  checked=$((checked + 1))
}

for target in "$@"; do
  link=$(ninja -C "$build" -t commands "$target" | tail -n1)
  [[ -n $link ]] || fail "ninja knows no link command for $target"
  read -ra words <<<"$link"
  needed=
  for ((at = 0; at + 1 < ${#words[@]}; ++at)); do
    [[ ${words[at]} == -o ]] || continue
    output=${words[at + 1]}
    [[ $output == /* ]] || output=$build/$output
    [[ $output == *.exe ]] || needed=$(readelf -d "$output" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  done
  for word in "${words[@]}"; do
    case $word in
      -l*)
        for suffix in .so .a; do
          found=$("$compiler" -print-file-name="lib${word#-l}$suffix")
          [[ $found == /* ]] && break
        done
        [[ $found == /* ]] || fail "$target links $word, which $compiler does not find"
        check_library "$found" "$target" ;;
      -*) ;;
      *.a | *.so | *.so.*) [[ $word == /* ]] || word=$build/$word; check_library "$word" "$target" ;;
    esac
  done
done
((checked > 0)) || fail "no library of others on the link commands of $*: is this the build's ninja folder?"

# The agent runtime ships beside the programs, with Node's LICENSE.
if compgen -G "$build/bin/bridge-node*" >/dev/null; then
  grep -qE '^Node\.js [0-9]+\.[0-9]+\.[0-9]+ \(bridge-node(\.exe)?\)$' "$notices" || fail "bridge-node ships without Node's entry"
  grep -qF 'Node.js is licensed for use as follows' "$notices" || fail "Node's LICENSE is not in the notices"
fi
echo "notices-test: every library of others on the link commands has its entry"
