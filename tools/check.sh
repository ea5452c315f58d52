#!/usr/bin/env bash
# Builds everything and runs every test. RINGVALE_BUILD picks the build folder,
# RINGVALE_SANITIZE=ON builds with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# Includes run one way only, between the rooms and inside machine/.
bash tools/check_rooms.sh
build=${RINGVALE_BUILD:-build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRINGVALE_SANITIZE="${RINGVALE_SANITIZE:-OFF}" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
