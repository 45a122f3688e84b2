#!/usr/bin/env bash
# Installs what the build and the tests need: Debian packages (apt-get, when root) and the Node
# test peer (npm ci in tests/Server). When not root, prints the exact install line and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
          libboost1.74-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libturbojpeg0-dev
          libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-dejavu-core
          libgtest-dev libgmock-dev libbenchmark-dev nodejs npm openssl)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node and npm may come from outside Debian's packages; a working pair on PATH is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
    tmp=()
    for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done
    missing=("${tmp[@]+"${tmp[@]}"}")
fi

if ((${#missing[@]})); then
    if [[ $(id -u) -eq 0 ]]; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
fi

# The Node test peer, pinned by its lock file.
stamp=tests/Server/node_modules/.package-lock.json
if [[ ! -f $stamp || tests/Server/package-lock.json -nt $stamp ]]; then
    (cd tests/Server && npm ci --no-audit --no-fund --loglevel=error)
fi
