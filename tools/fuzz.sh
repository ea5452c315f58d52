#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (ASan and UBSan) into a
# build folder of their own and runs each for SECONDS (default 60):
#   tools/fuzz.sh [SECONDS] [TARGET ...]
# Prints each target's runs and result. A crashing input is left in
# BUILD/findings/TARGET/; the exit code is 1 when any target found one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
bash tools/install-deps.sh --fuzz
build=${RINGVALE_BUILD:-build}-fuzz
# Absolute: the targets change folder, and libFuzzer reads its files lazily.
case $build in /*) ;; *) build=$PWD/$build ;; esac
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRINGVALE_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tests/fuzz/seeds/*/; do targets+=("$(basename "$dir")"); done
fi
mkdir -p "$build/tmp"
export TMPDIR=$build/tmp
found=0
printf '%-14s %12s  %s\n' target runs result
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  log=$build/logs/$t.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  # PCBOARD.SYS runs longer than the usual 4 KiB limit: the bytes past the
  # door's own must survive the write-back too.
  max_len=4096
  [ "$t" = pcboard_sys ] && max_len=8192
  # New inputs go to the build's corpus; the seeds in the tree are only read.
  set +e
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=$max_len -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$PWD/tests/fuzz/seeds/$t" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $rc -eq 0 ]; then
    result=clean
  else
    found=1
    result="FINDING (exit $rc): $(ls "$findings" | head -3 | tr '\n' ' ')see $log"
  fi
  printf '%-14s %12s  %s\n' "$t" "${runs:-?}" "$result"
done
exit $found
