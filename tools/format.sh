#!/usr/bin/env bash
# The one format of the C++ sources (.clang-format at the root).
#   tools/format.sh --check [FILE ...]   lists the files that differ from it; exit 1 if any
#   tools/format.sh [FILE ...]           formats them in place
# Without FILEs: every .cpp and .h git tracks. CLANG_FORMAT picks the program
# (default clang-format-14, else clang-format): other versions break lines
# differently, so the check is only meaningful with the one version.
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi
case "${1:-}" in
  -*) echo "usage: tools/format.sh [--check] [FILE ...]" >&2; exit 64 ;;
esac
program=${CLANG_FORMAT:-}
if [ -z "$program" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null; then
      program=$candidate
      break
    fi
  done
fi
[ -n "$program" ] || { echo "tools/format.sh: no clang-format (tools/install-deps.sh clang-format)" >&2; exit 1; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi

if ! $check; then
  "$program" -i --style=file "${files[@]}"
  exit 0
fi
differ=0
for f in "${files[@]}"; do
  if ! "$program" --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    differ=1
  fi
done
exit $differ
