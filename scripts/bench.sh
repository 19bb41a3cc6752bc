#!/usr/bin/env bash
# Sets everything up, builds, and runs every benchmark program; each prints its own figures.
# The network benchmarks need root (they build test hosts in network namespaces); the start-up one
# starts an X server of its own (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build
export QT_QPA_PLATFORM=offscreen LC_ALL=fr_FR.UTF-8 ECHOMIR_PROGRAM_DIR="$PWD/build/program"
# One benchmark that fails does not keep the others from printing their figures.
failed=0
for bench in build/bench/bench_*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  case "$(basename "$bench")" in
    # The main window's runs and the route window's traces are measured as the program draws on a real
    # X server.
    bench_run | bench_route_lab | bench_main_window) runner=(xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb) ;;
    *) runner=() ;;
  esac
  "${runner[@]}" "$bench" || { echo "$(basename "$bench") failed"; failed=1; }
done
exit "$failed"
