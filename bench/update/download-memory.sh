#!/usr/bin/env bash
# The memory the update chain holds while it downloads a 24 MB installer (the
# size of ours, Node included): the local HTTPS release server serves random
# bytes, update_download_memory fetches them through the product's fetch.
#   bench/update/download-memory.sh <build-dir> [size-in-MB]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:?usage: download-memory.sh <build-dir> [size-in-MB]}")
size=${2:-24}
work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT
cd "$work"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.pem -days 1 \
  -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
mkdir -p www/bench
head -c "$((size * 1000 * 1000))" /dev/urandom >www/bench/setup.exe
coproc server { node "$root/tests/integration/update/release-server.cjs" www server.pem server.key; }
exec 3>&"${server[1]}"
read -r port _ <&"${server[0]}"
"$build/bench-bin/update_download_memory" "https://127.0.0.1:$port/bench/setup.exe" server.pem
