#!/usr/bin/env bash
# Times ringindex --import on a generated nodelist of 30,000 nodes (whole, and
# its zone 1 of about 11,000) and a Synchronet list of 5,000 boards, each
# against wc -l reading the same bytes; shows the peak memory of the nodelist
# import for 3,000 and 30,000 nodes (the same: it is streamed), and of the
# list import for 500 and 5,000 boards (that file is read whole, up to its
# bound).
# Targets: a zone 1 of 11,000 nodes in well under a few seconds; the nodelist
# import's peak memory the same for both sizes.
# Usage: bench/import_bench.sh [path to ringindex]  (default build/indexer/ringindex)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ringindex=$(realpath "${1:-build/indexer/ringindex}")
runs=${IMPORT_BENCH_RUNS:-11}
[ -x "$ringindex" ] || { echo "no ringindex at $ringindex" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
bash "$here/make_nodelist.sh" 30000 > big.lst
bash "$here/make_nodelist.sh" 3000 > small.lst
bash "$here/make_sbl.sh" 5000 > big.json
bash "$here/make_sbl.sh" 500 > small.json

elapsed_us() {
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  echo $(( ${end//[.,]/} - ${start//[.,]/} ))
}

import_nodelist() { "$ringindex" --import nodelist big.lst > out.blt 2> /dev/null; }
import_zone() { "$ringindex" --import nodelist --zone 1 big.lst > out.blt 2> /dev/null; }
import_sbl() { "$ringindex" --import sbl big.json > out.blt 2> /dev/null; }
wc_nodelist() { wc -l big.lst > /dev/null; }
wc_sbl() { wc -l big.json > /dev/null; }

declare -A best
keep_best() {
  local t
  t=$(elapsed_us "${@:2}")
  if [ -z "${best[$1]:-}" ] || [ "$t" -lt "${best[$1]}" ]; then best[$1]=$t; fi
}
for ((i = 0; i < runs; i++)); do
  keep_best nodelist import_nodelist
  keep_best wc_nodelist wc_nodelist
  keep_best zone import_zone
  keep_best sbl import_sbl
  keep_best wc_sbl wc_sbl
done
"$ringindex" --import nodelist big.lst 2>&1 > /dev/null | tail -1
"$ringindex" --import nodelist --zone 1 big.lst 2>&1 > /dev/null | tail -1
"$ringindex" --import sbl big.json 2>&1 > /dev/null | tail -1
echo "nodelist: 30000 nodes, $(stat -c %s big.lst) bytes: import ${best[nodelist]} us, zone 1 ${best[zone]} us;" \
  "wc -l ${best[wc_nodelist]} us (best of $runs)"
echo "list: 5000 boards, $(stat -c %s big.json) bytes: import ${best[sbl]} us; wc -l ${best[wc_sbl]} us"
awk -v a="${best[nodelist]}" -v b="${best[wc_nodelist]}" -v z="${best[zone]}" -v s="${best[sbl]}" \
    -v w="${best[wc_sbl]}" 'BEGIN {
  printf "ratio import/wc: nodelist %.1f, list %.1f\n", a / b, s / w
  printf "zone 1: %.3f s (target: a few seconds) %s\n", z / 1e6, (z < 3e6 ? "ok" : "SLOW") }'

# Peak resident memory in KiB of one run, the median of 5.
peak_kib() {
  for ((i = 0; i < 5; i++)); do
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f %M -o peak.txt "$ringindex" "$@" > /dev/null 2>&1
      cat peak.txt
    else
      python3 - "$ringindex" "$@" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
    fi
  done | sort -n | sed -n 3p
}
# The baseline: wc's own peak, reading the same file.
wc_peak=$(for ((i = 0; i < 5; i++)); do /usr/bin/time -f %M wc -l big.lst 2>&1 > /dev/null | tail -1; done |
  sort -n | sed -n 3p) || wc_peak=?
small=$(peak_kib --import nodelist small.lst)
big=$(peak_kib --import nodelist big.lst)
sbl_small=$(peak_kib --import sbl small.json)
sbl_big=$(peak_kib --import sbl big.json)
echo "peak memory: nodelist 3000 nodes ${small} KiB, 30000 nodes ${big} KiB (wc -l: ${wc_peak} KiB)"
echo "peak memory: list 500 boards ${sbl_small} KiB, 5000 boards ${sbl_big} KiB"
awk -v s="$small" -v b="$big" 'BEGIN {
  d = b - s; if (d < 0) d = -d
  printf "nodelist difference: %d KiB (target: the same, within 256 KiB) %s\n", b - s, (d <= 256 ? "ok" : "GROWS") }'
