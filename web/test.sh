#!/usr/bin/env bash
# The web page in headless Chromium: builds the page (web/build.sh) and the
# native kelm and kelm-dump (or takes them from a given build directory),
# makes a 100,000-entry input, installs Debian's Chromium and the test's npm
# package (npm ci), and runs web/test/page.test.js, which compares what the
# page makes with what the native programs make.
# Usage: web/test.sh [native build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
# fonts-ipafont-gothic: Japanese text in the screenshot.
scripts/install-deps.sh chromium fonts-ipafont-gothic
command -v npm >/dev/null || scripts/install-deps.sh nodejs npm
web/build.sh

native=${1:-build-web-native}
if [ $# -eq 0 ]; then
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DKELM_BUILD_TESTS=OFF -DKELM_BUILD_BENCH=OFF >/dev/null
  cmake --build "$native" -j2 --target kelm kelm-dump
fi

data=build-web/test
mkdir -p "$data"
if [ ! -x "$data/make_dictionary" ] || [ bench/make_dictionary.cpp -nt "$data/make_dictionary" ]; then
  c++ -O2 -std=c++20 -o "$data/make_dictionary" bench/make_dictionary.cpp
fi
[ -s "$data/gen100000.txt" ] || "$data/make_dictionary" 100000 >"$data/gen100000.txt"

cd web/test
npm ci --no-audit --no-fund --loglevel=error
KELM_NATIVE=$(realpath "../../$native") KELM_WEB_BIG_INPUT=$(realpath "../../$data/gen100000.txt") \
  KELM_WEB_OUT=$(realpath -m "../../$data/out") node --test --test-concurrency=1 page.test.js
