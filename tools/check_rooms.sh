#!/usr/bin/env bash
# Includes run one way only: down between the top-level rooms, and down
# between the rooms of machine/ (core <- net <- line <- pc <- term <- dos).
# ringindex may take machine's core and net, nothing else of the door.
# Lists each include that runs the wrong way; exit 1 if any.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A may=(
  [codepage]=""
  [listing]="codepage"
  [indexer]="codepage listing machine/core machine/net"
  [machine]="codepage"
  [platform]="codepage machine"
  [doorkit]="codepage platform machine"
  [application]="codepage listing doorkit platform"
)
machine_rooms=(core net line pc term dos)

# The rooms below machine/ROOM, and codepage.
machine_below() {
  local out="codepage" r
  for r in "${machine_rooms[@]}"; do
    out+=" machine/$r"
    [ "$r" = "$1" ] && break
  done
  echo "$out"
}

# True when include path $2 lies in one of the rooms listed in $1.
inside() {
  local room
  for room in $1; do
    case "$2" in "$room"/*) return 0 ;; esac
  done
  return 1
}

bad=0
while IFS= read -r file; do
  top=${file%%/*}
  [ -n "${may[$top]+x}" ] || continue
  own=$top
  allowed=${may[$top]}
  if [ "$top" = machine ]; then
    rest=${file#machine/}
    if [ "$rest" = "${rest#*/}" ]; then
      echo "$file: a source directly in machine/, in no room"
      bad=1
      continue
    fi
    own=machine/${rest%%/*}
    allowed=$(machine_below "${rest%%/*}")
  fi
  while IFS= read -r inc; do
    inside "$own" "$inc" && continue
    inside "$allowed" "$inc" && continue
    echo "$file: includes $inc"
    bad=1
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files '*.cpp' '*.h')
exit $bad
