#!/usr/bin/env bash
# Builds everything and shows what ringindex makes of the sample bulletin.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target ringindex
work=$(mktemp -d)
cp data/sample.blt "$work/"
(cd "$work" && printf 'sample.blt\nringvale.txt\n' | "$OLDPWD/build/indexer/ringindex")
ls -l "$work"
