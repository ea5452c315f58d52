#!/usr/bin/env bash
# Times ringindex on a 30,000-board bulletin against cp of the same file, and
# shows its peak memory for 1,000 and 30,000 boards.
# Targets: at most 1.5 times cp's time over the last edition's files, 1.2
# times to fresh files; the same peak memory for both sizes.
# Usage: bench/ringindex_bench.sh [path to ringindex]  (default build/indexer/ringindex)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ringindex=$(realpath "${1:-build/indexer/ringindex}")
runs=${RINGINDEX_BENCH_RUNS:-51}
[ -x "$ringindex" ] || { echo "no ringindex at $ringindex" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
bash "$here/make_bulletin.sh" 30000 > big.blt
bash "$here/make_bulletin.sh" 1000 > small.blt

printf 'big.blt\nlist.dat\n' > answers.txt
index() { "$ringindex" < answers.txt > /dev/null; }

# Microseconds of one run of the command, taken with the shell's own clock so
# that no helper process is counted.
elapsed_us() {
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  echo $(( ${end//[.,]/} - ${start//[.,]/} ))
}

# For scale: cat (which, like cp, copies inside the kernel where it can) and
# dd with 64 KiB blocks, a copy through user space as ringindex's must be.
copy_by_cat() { cat big.blt > cat.blt; }
copy_by_dd() { dd if=big.blt of=dd.blt bs=64K status=none; }

# The fastest of $runs runs of each command, alternating the two so that both
# see the same state of the machine. Each output file exists from the run
# before, as on every new edition of the bulletin: cp truncates its copy,
# ringindex writes the listing over the spare the run before left (the
# edition before last), renames it over the old one and keeps that as the
# next spare.
declare -A best
keep_best() {
  local t
  t=$(elapsed_us "${@:2}")
  if [ -z "${best[$1]:-}" ] || [ "$t" -lt "${best[$1]}" ]; then best[$1]=$t; fi
}
for ((i = 0; i < runs; i++)); do
  keep_best index index
  keep_best cp cp big.blt copy.blt
done
# The copies for scale in a loop of their own: the disk work each leaves
# behind (its output is written back as it closes) would otherwise fall on
# the next command timed.
for ((i = 0; i < runs; i++)); do
  keep_best cat copy_by_cat
  keep_best dd copy_by_dd
done
# The first run of all: outputs (and the spare) removed first, untimed. Here
# cp, too, pays for allocating every block, and ringindex has no old files to
# free.
for ((i = 0; i < runs; i++)); do
  rm -f list.dat .list.dat.spare ac.idx
  keep_best index_fresh index
  rm -f copy.blt
  keep_best cp_fresh cp big.blt copy.blt
done
records=$(( $(stat -c %s list.dat) / 164 ))
echo "bulletin: 30000 boards, $(stat -c %s big.blt) bytes;" \
  "$records records, $(stat -c %s list.dat) bytes written"
echo "ringindex: ${best[index]} us   cp: ${best[cp]} us   cat: ${best[cat]} us" \
  "  dd: ${best[dd]} us   (best of $runs)"
echo "to fresh files: ringindex: ${best[index_fresh]} us   cp: ${best[cp_fresh]} us"
awk -v a="${best[index]}" -v b="${best[cp]}" -v d="${best[dd]}" \
    -v fa="${best[index_fresh]}" -v fb="${best[cp_fresh]}" 'BEGIN {
  r = a / b
  printf "ratio ringindex/cp: %.2f (target at most 1.50) %s\n", r, (r <= 1.5 ? "ok" : "OVER")
  f = fa / fb
  printf "ratio ringindex/cp to fresh files: %.2f (target at most 1.20) %s\n", f, (f <= 1.2 ? "ok" : "OVER")
  printf "for scale: ringindex/dd %.2f\n", a / d }'

# Processor time (user and system) is steadier than wall time on a busy
# machine, and leaves out waits for the disk: the fastest of $runs runs each,
# alternating, read from the children's own accounting.
if command -v python3 > /dev/null; then
  python3 - "$ringindex" "$runs" <<'PY'
import os, sys
ringindex, runs = sys.argv[1], int(sys.argv[2])
def cpu_us(argv, stdin):
    # Spawned, not forked: a forked child's account would start with the
    # copying of this interpreter.
    with open(stdin, "rb") as given, open(os.devnull, "wb") as nowhere:
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, given.fileno(), 0), (os.POSIX_SPAWN_DUP2, nowhere.fileno(), 1)])
        _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit(f"{argv[0]} failed")
    return round((usage.ru_utime + usage.ru_stime) * 1e6)
best = {}
for _ in range(runs):
    for name, argv, stdin in (("ringindex", [ringindex], "answers.txt"),
                              ("cp", ["cp", "big.blt", "copy.blt"], "/dev/null")):
        t = cpu_us(argv, stdin)
        best[name] = min(best.get(name, t), t)
print(f"processor time: ringindex: {best['ringindex']} us   cp: {best['cp']} us   "
      f"ratio {best['ringindex'] / best['cp']:.2f}   (best of {runs})")
PY
fi

# Peak resident memory in KiB of one ringindex run on the given bulletin.
peak_kib() {
  printf '%s\nlist.dat\n' "$1" > peak_answers.txt
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M -o peak.txt "$ringindex" < peak_answers.txt > /dev/null
    cat peak.txt
  else
    # The child's own high-water mark, read while it runs: the rusage of a
    # child counts the parent's pages it was forked with.
    python3 - "$ringindex" <<'PY'
import os, subprocess, sys
name = os.path.basename(sys.argv[1])[:15]
peak = 0
with open("peak_answers.txt", "rb") as answers:
    child = subprocess.Popen([sys.argv[1]], stdin=answers, stdout=subprocess.DEVNULL)
    while child.poll() is None:
        try:
            with open(f"/proc/{child.pid}/status") as status:
                fields = dict(line.split(":", 1) for line in status if ":" in line)
        except OSError:
            continue
        # Before its exec the child is still a copy of this interpreter.
        if fields.get("Name", "").strip() == name and "VmHWM" in fields:
            peak = max(peak, int(fields["VmHWM"].split()[0]))
print(peak)
PY
  fi
}

# The peak varies by about 200 KiB from run to run whatever the input (how
# many of the C library's pages get mapped), so the median of 9 runs is shown.
median_peak() {
  for ((i = 0; i < 9; i++)); do peak_kib "$1"; done | sort -n | sed -n 5p
}

if [ ! -x /usr/bin/time ] && ! command -v python3 > /dev/null; then
  echo "peak memory: no /usr/bin/time or python3 to measure it"
  exit 0
fi
small=$(median_peak small.blt)
big=$(median_peak big.blt)
echo "peak memory (median of 9): 1000 boards ${small} KiB, 30000 boards ${big} KiB"
# Memory that grew with the bulletin would show megabytes here: 29,000 more
# boards are 4.3 MB more input and 4.8 MB more output.
awk -v s="$small" -v b="$big" 'BEGIN {
  d = b - s; if (d < 0) d = -d
  printf "difference: %d KiB (target: the same, within the run-to-run spread of 256 KiB) %s\n",
         b - s, (d <= 256 ? "ok" : "GROWS") }'
