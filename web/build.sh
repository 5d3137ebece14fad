#!/usr/bin/env bash
# Builds the web page: kelm and kelm-dump compiled to WebAssembly with Debian's
# Emscripten (installed when missing), in build-web/, and the page in web/dist/
# (index.html and its scripts; open it from the disk or put it on any static
# host). Usage: web/build.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh emscripten
dir=${1:-build-web}
# Emscripten's optimizer loads acorn from Debian's Node.js modules, which a
# Node.js from elsewhere does not search.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
emcmake cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKELM_BUILD_TESTS=OFF \
  -DKELM_BUILD_BENCH=OFF -DKELM_WEB_DIST="$PWD/web/dist" >/dev/null
cmake --build "$dir" -j2 --target kelm_web_page
echo "web/dist/index.html"
