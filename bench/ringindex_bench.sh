#!/usr/bin/env bash
# Times ringindex on a 30,000-board bulletin against cp of the same file, and
# shows its peak memory for 1,000 and 30,000 boards.
# Targets: to fresh files at most 1.2 times cp's time, over the last
# edition's files at most cp's time; peak memory under 1 MiB, the same for
# both sizes. For scale, dd copies the listing's bytes (what ringindex must
# write, 1.1 times the bulletin here) through user space to a fresh file:
# the floor of any program that writes them.
# Usage: bench/ringindex_bench.sh [path to ringindex]  (default build/indexer/ringindex)
# RINGINDEX_BENCH_PAIRS sets the number of pairs timed (default 61).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ringindex=$(realpath "${1:-build/indexer/ringindex}")
pairs=${RINGINDEX_BENCH_PAIRS:-61}
[ -x "$ringindex" ] || { echo "no ringindex at $ringindex" >&2; exit 2; }
command -v python3 > /dev/null || { echo "the timing needs python3" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
bash "$here/make_bulletin.sh" 30000 > big.blt
bash "$here/make_bulletin.sh" 1000 > small.blt
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"

# Each pair runs ringindex and its baseline one after the other, in turns,
# so that both see the same state of the machine; the figures are medians
# over the pairs, and the ratio is the median of the pairs' own ratios.
# Wall time is taken around a spawn and its wait; processor time (user and
# system, from the child's own accounting) is steadier on a busy machine and
# leaves out waits for the disk.
python3 - "$ringindex" "$pairs" <<'PY'
import os, statistics, sys, time
ringindex, pairs = sys.argv[1], int(sys.argv[2])

def remove(*names):
    for name in names:
        try:
            os.unlink(name)
        except FileNotFoundError:
            pass

def run(argv):
    # Spawned, not forked: a forked child's account would start with the
    # copying of this interpreter.
    with open(os.devnull, "rb") as nothing, open(os.devnull, "wb") as nowhere:
        start = time.perf_counter_ns()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, nothing.fileno(), 0), (os.POSIX_SPAWN_DUP2, nowhere.fileno(), 1)])
        _, status, usage = os.wait4(pid, 0)
        wall = (time.perf_counter_ns() - start) / 1000
    if status != 0:
        sys.exit(f"{argv[0]} failed")
    return wall, (usage.ru_utime + usage.ru_stime) * 1e6

index = [ringindex, "big.blt", "list.dat"]
copy = ["cp", "big.blt", "copy.blt"]
# The floor writes the listing a run made, so that it writes the same bytes.
run(index)
floor = ["dd", "if=list.dat", "of=floor.dat", "bs=64K", "status=none"]

# name, (command, what to remove before it, untimed) for ringindex and its
# baseline. Over the last edition: every output exists from the run before,
# as on every new edition of the bulletin: cp truncates its copy, ringindex
# writes the listing over the spare the run before left (the edition before
# last), renames it over the old one and keeps that as the next spare. To
# fresh files: the outputs (and the spare) removed first, so cp, too, pays
# for allocating every block.
races = [
    ("over the last edition", (index, ()), (copy, ())),
    ("to fresh files", (index, ("list.dat", ".list.dat.spare", "ac.idx")), (copy, ("copy.blt",))),
    ("floor to fresh files", (floor, ("floor.dat",)), (copy, ("copy.blt",))),
]
targets = {"over the last edition": 1.0, "to fresh files": 1.2}
for name, (first, first_gone), (second, second_gone) in races:
    times = []
    for _ in range(pairs):
        remove(*first_gone)
        a = run(first)
        remove(*second_gone)
        b = run(second)
        times.append((a, b))
    wall_a = statistics.median(t[0][0] for t in times)
    wall_b = statistics.median(t[1][0] for t in times)
    cpu_a = statistics.median(t[0][1] for t in times)
    cpu_b = statistics.median(t[1][1] for t in times)
    ratio = statistics.median(t[0][0] / t[1][0] for t in times)
    cpu_ratio = statistics.median(t[0][1] / t[1][1] for t in times)
    who = "dd" if first is floor else "ringindex"
    line = (f"{name}: {who} {wall_a:.0f} us, cp {wall_b:.0f} us, ratio {ratio:.2f}; "
            f"processor time {cpu_a:.0f} / {cpu_b:.0f} us, ratio {cpu_ratio:.2f} (medians of {pairs} pairs)")
    if name in targets:
        line += f"; target at most {targets[name]:.2f}: {'ok' if ratio <= targets[name] else 'OVER'}"
    print(line)
PY
echo "bulletin: 30000 boards, $(stat -c %s big.blt) bytes; listing $(stat -c %s list.dat) bytes"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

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

# The peak counts every page of code a run maps, and a shared library's are
# mapped 64 KiB at a time from the page cache, so it varies from run to run
# and with what the machine has cached: the median of 9 runs is shown.
median_peak() {
  for ((i = 0; i < 9; i++)); do peak_kib "$1"; done | sort -n | sed -n 5p
}

small=$(median_peak small.blt)
big=$(median_peak big.blt)
echo "peak memory (median of 9): 1000 boards ${small} KiB, 30000 boards ${big} KiB"
# Memory that grew with the bulletin would show megabytes here: 29,000 more
# boards are 4.3 MB more input and 4.8 MB more output.
awk -v s="$small" -v b="$big" 'BEGIN {
  d = b - s; if (d < 0) d = -d
  printf "target under 1024 KiB: %s; difference %d KiB (target: the same, within 256 KiB) %s\n",
         (b < 1024 && s < 1024 ? "ok" : "OVER"), b - s, (d <= 256 ? "ok" : "GROWS") }'
