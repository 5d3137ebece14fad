#!/usr/bin/env bash
# Installs what is missing, builds kelm with warnings as errors, and runs every
# test. Usage: scripts/test.sh [build directory] [extra CMake arguments...]
# The build directory is build-test by default, never build: warnings as
# errors stay cached where they were asked for, and the build directory of
# the quick start, the install and the package keeps its own settings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=${1:-build-test}
shift || true
cmake -S . -B "$dir" -DKELM_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
