#!/usr/bin/env bash
# Installs the Debian packages the build needs when any is missing:
#   tools/install-deps.sh [package ...]   (default: everything the build, the
#   tests and the benchmarks need: libncurses-dev for the terminfo library the
#   door links and for door_bench's ncurses, socat for relay_bench's
#   baseline; door_bench also uses strace when it is there)
#   tools/install-deps.sh --fuzz          (clang and its libFuzzer runtime)
#   tools/install-deps.sh --package       (the package build and its checks)
#   tools/install-deps.sh --format        (clang-format, for tools/format.sh)
set -euo pipefail
packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=(cmake make g++ libgtest-dev libncurses-dev socat)
[ "${packages[0]}" = --fuzz ] && packages=(cmake make clang libclang-rt-dev)
[ "${packages[0]}" = --package ] && packages=(cmake make g++ dpkg-dev lintian)
[ "${packages[0]}" = --format ] && packages=(clang-format)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update </dev/null
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
