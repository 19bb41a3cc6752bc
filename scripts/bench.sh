#!/usr/bin/env bash
# Sets everything up, builds, and runs every benchmark program; each prints its own figures.
# The network benchmarks need root (they build test hosts in network namespaces).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build
export QT_QPA_PLATFORM=offscreen LC_ALL=fr_FR.UTF-8 ECHOMIR_PROGRAM_DIR="$PWD/build/program"
for bench in build/bench/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench"
done
