#!/usr/bin/env bash
# Instructions per stereo frame of the fast engine with every stage engaged (selvane-engine-run),
# counted the same way on each architecture: the program runs under qemu-user with one guest
# instruction per translated block and every executed block logged (-singlestep, -d exec,nochain),
# so the log has one line per instruction executed. Two runs of different lengths, and the
# difference divided by the difference in frames: start-up and the C library's set-up cancel out.
#
#   bench/count-instructions.sh [X86_BUILD_DIR [AARCH64_BUILD_DIR]]   (defaults build, build-aarch64)
#
# x86-64 runs twice: on qemu's baseline processor (no AVX2: the baseline build of the chain) and on
# its "max" processor (AVX2: the chain's AVX2 build). A count of instructions, not of time:
# instructions differ in cost, more so between architectures, so this bounds the work, not the speed.
set -euo pipefail
x86=${1:-build}
arm=${2:-build-aarch64}
short=8192
long=16384

count() { # label, emulator and its options...
  local label=$1; shift
  local a b
  a=$("$@" -singlestep -d exec,nochain -D /dev/stderr "$prog" "$short" 2>&1 >/dev/null | grep -c '^Trace')
  b=$("$@" -singlestep -d exec,nochain -D /dev/stderr "$prog" "$long" 2>&1 >/dev/null | grep -c '^Trace')
  local used
  used=$("$@" "$prog" 16 | sed 's/.*AVX2 //')
  printf '%-28s %8.1f instructions per stereo frame  (AVX2 %s)\n' "$label" \
    "$(echo "($b - $a) / ($long - $short)" | bc -l)" "$used"
}

prog="$x86/bench/selvane-engine-run"
count "x86-64 baseline (SSE2)" qemu-x86_64 -cpu qemu64
count "x86-64 with AVX2" qemu-x86_64 -cpu max
prog="$arm/bench/selvane-engine-run"
count "aarch64 (NEON)" qemu-aarch64 -L /
