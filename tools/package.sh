#!/usr/bin/env bash
# Builds the Debian package from a Release build of its own
# (RINGVALE_PACKAGE_BUILD, default build-release) and checks it with lintian:
# no error and no warning. The package is left in that folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --package
build=${RINGVALE_PACKAGE_BUILD:-build-release}
jobs=$(nproc 2>/dev/null || echo 2)
# Debian's hardening: a read-only relocation table, bound at start. Only what
# the package installs is built, in parallel: without the skip, cpack's
# preinstall step would build every target (tests, benches) one at a time.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" -j "$jobs" --target ringdoor ringindex ringvale_packed_docs
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/ringvale_*.deb | head -n 1)
lintian --fail-on error,warning "$deb"
echo "$deb"
