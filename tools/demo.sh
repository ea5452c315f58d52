#!/usr/bin/env bash
# Builds ringindex, ringdoor and make_demo_board, prepares the demo board in
# scratch/demo-board (the files of data/demo, the listing files that ringindex
# makes of the sample bulletin, PCBOARD.DAT, USERS and NODES from
# make_demo_board) and opens the door on it in LOCAL mode in this terminal.
# RINGVALE_BUILD picks the build folder; --multi-node makes the board node 1
# of a multi-node board. The test host serves the board on 127.0.0.1:2324 while
# the demo runs, for the listing's board that C connects to.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh cmake make g++
root=$PWD
build=${RINGVALE_BUILD:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
board=$root/scratch/demo-board
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target ringindex ringdoor make_demo_board test_host

rm -rf "$board"
mkdir -p "$board"
cp data/demo/* "$board/"
cp data/sample.blt "$board/"
cd "$board"
# The host's files, and the sample's Hidden Outpost pointed at this demo's
# own door: the installed sample board has no such entry.
"$build/tools/make_demo_board" "$@" .
# ringindex asks for the bulletin and the listing file; its screen is not
# needed here.
if ! printf 'sample.blt\nringvale.txt\n' | "$build/indexer/ringindex" >/dev/null; then
  echo "demo: ringindex could not index the sample bulletin" >&2
  exit 1
fi
# The demo turns connecting on, to its own board on 127.0.0.1; the installed
# sample board leaves it off, as the door does until the sysop sets it.
printf 'CONNECT=ON\r\nCONNECT_LOCAL=ON\r\n' >>ringdoor.cnf

# SYSTEM_DIR is "." (the door keeps 50 characters of it): PCBOARD.DAT and the
# USERS file are found here.
# The listing's board at telnet://127.0.0.1:2324 is this board again, served
# by the test host for as long as the demo runs: C connects to it and back.
"$build/tools/test_host" 2324 . "$build/application/ringdoor" </dev/null >/dev/null 2>&1 &
host=$!
trap 'kill "$host" 2>/dev/null' EXIT
"$build/application/ringdoor" ringdoor.cnf . LOCAL
