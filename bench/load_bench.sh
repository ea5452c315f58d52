#!/usr/bin/env bash
# Many callers at once: tools/load_callers against tools/test_host on the demo
# board, 40 callers for 30 s, with one caller alone for 10 s as the baseline
# beside it. Targets: no failure, no door left behind, p99 first page under
# 1 s. Reports the 40-caller figures and their ratios to the baseline.
# Usage: bench/load_bench.sh [BUILD_DIR [CALLERS [SECONDS]]]  (default build 40 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
callers=${2:-40}
seconds=${3:-30}
for p in indexer/ringindex application/ringdoor tools/make_demo_board tools/test_host tools/load_callers; do
  [ -x "$build/$p" ] || { echo "no $build/$p (cmake --build $build)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
board=$work/board
mkdir -p "$board"
cp "$root"/data/demo/* "$board/"
cp "$root/data/sample.blt" "$board/"
(cd "$board" && printf 'sample.blt\nringvale.txt\n' | "$build/indexer/ringindex" >/dev/null &&
  "$build/tools/make_demo_board" . >/dev/null)

run() { "$build/tools/load_callers" --callers "$1" --seconds "$2" "$build/tools/test_host" "$board" \
  "$build/application/ringdoor"; }
figure() { sed -n "$2" "$1" | head -1; }

set +e
run 1 10 > "$work/base.txt"
run "$callers" "$seconds" > "$work/load.txt"
status=$?
set -e
echo "baseline, 1 caller for 10 s:"
sed 's/^/  /' "$work/base.txt"
echo "$callers callers for $seconds s:"
sed 's/^/  /' "$work/load.txt"
p99() { sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p' "$1"; }
cpu() { sed -n 's/^CPU per session.*: \([0-9.]*\) ms/\1/p' "$1"; }
awk -v a="$(p99 "$work/load.txt")" -v b="$(p99 "$work/base.txt")" -v c="$(cpu "$work/load.txt")" \
  -v d="$(cpu "$work/base.txt")" -v n="$callers" 'BEGIN {
    printf "ratio p99 first page, %d callers / 1: %.2f (target: p99 under 1000 ms)\n", n, (b > 0 ? a / b : 0)
    printf "ratio CPU per session, %d callers / 1: %.2f\n", n, (d > 0 ? c / d : 0) }'
[ $status -eq 0 ] && echo "result: no failure, no door left behind" || echo "result: FAILURES or doors left behind"
exit $status
