#!/usr/bin/env bash
# Runs both example hosts against the demo server: starts the server on a free loopback port, runs a
# liveness check and a document scan with the picture-folder cameras of tests/Fixtures, prints each
# command, its outcome and where its pictures are, and stops the server (also on a failure or
# Ctrl-C). Exits 0 only when both sessions ended with success.
# Usage: scripts/demo.sh [BUILD_DIR [HOST_FLAGS...]]   (default build/debug; the hosts must be built
# there; HOST_FLAGS, such as --texts en, go to both hosts)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/debug}
shift || true
host_flags=("$@")
out=$build/demo
for host in LivenessHost ScanHost; do
    if [[ ! -x $build/examples/$host/$host ]]; then
        echo "demo: $build/examples/$host/$host is not built" >&2
        exit 1
    fi
done
mkdir -p "$out"

server=
cleanup() {
    if [[ -n $server ]]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'echo "demo: interrupted" >&2; exit 130' INT TERM

echo "demo: starting the demo server: node tests/Server/demoServer.js (a free port of 127.0.0.1)"
node tests/Server/demoServer.js >"$out/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/^{"port":\([0-9]*\)}$/\1/p' "$out/server.log" | head -n 1)
    [[ -n $port ]] && break
    if ! kill -0 "$server" 2>/dev/null; then break; fi
    sleep 0.1
done
if [[ -z $port ]]; then
    echo "demo: the demo server did not start:" >&2
    cat "$out/server.log" >&2
    exit 1
fi
echo "demo server on 127.0.0.1:$port (log: $out/server.log)"

failed=0
run() {
    local host=$1
    shift
    echo
    echo "== $host: $build/examples/$host/$host --url http://127.0.0.1:$port --insecure --out $out/$host $*${host_flags[*]+ ${host_flags[*]}}"
    local rc=0
    "$build/examples/$host/$host" --url "http://127.0.0.1:$port" --insecure --out "$out/$host" "$@" \
        ${host_flags[@]+"${host_flags[@]}"} \
        >"$out/$host.log" 2>&1 || rc=$?
    # The outcome with its details (a scan's result fields), the contact sheet and the folder.
    awk '/^outcome:/ { d = 1; print; next } d && /^  [^ ]/ { print; next } { d = 0 }
         /^(contact sheet|snapshots):/ { print; n++ } END { exit n == 0 }' "$out/$host.log" || cat "$out/$host.log"
    echo "log: $out/$host.log"
    [[ $rc -eq 0 ]] || failed=1
}
run LivenessHost --case demo-liveness --camera tests/Fixtures/Faces
run ScanHost --case demo-scan --camera tests/Fixtures/Cards --service IL_ID

echo
if ((failed)); then
    echo "demo: a session did not end with success"
    exit 1
fi
echo "demo: both sessions ended with success"
