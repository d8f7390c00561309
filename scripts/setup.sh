#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need, and only what is
# missing, so that `make run` and `make test` work on a fresh Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libboost1.81-dev libssl-dev libnghttp2-dev nlohmann-json3-dev libpugixml-dev
  libturbojpeg0-dev libjpeg62-turbo-dev
  libfreetype-dev fonts-wqy-microhei
  libgtest-dev googletest
  openssl curl wrk nghttp2-client valgrind libnss3-tools lintian chromium
  libgtk-3-dev libnotify-dev libudev-dev
  xvfb xauth trayer xdotool
)
# Node.js runs the socket.io test peers. A machine that already has node and
# npm (from any source) keeps them; otherwise Debian's packages bring them.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node packages used only as test peers and load generators.
if [ -f tests/package.json ] && { [ ! -d tests/node_modules/playwright-core ] || [ ! -d tests/node_modules/typescript ]; }; then
  (cd tests && npm install --no-audit --no-fund --silent)
fi

# The socket.io 2 client script the push server serves to pages (from its
# asset folder), from npm rather than committed.
client=tests/node_modules/socket.io-client/dist/socket.io.js
if [ -f "$client" ] && ! cmp -s "$client" asset/socket.io.js; then
  cp "$client" asset/socket.io.js
fi
