#!/usr/bin/env bash
# A short bounded run of every fuzz target (clang's libFuzzer), each from an empty corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${ECHOMIR_FUZZ_SECONDS:-30}"
CC=clang CXX=clang++ ./scripts/build.sh build-fuzz -DECHOMIR_FUZZ=ON
for target in build-fuzz/tests/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  corpus="$(mktemp -d)"
  echo "== $(basename "$target"): ${seconds} s"
  ASAN_OPTIONS=detect_leaks=0 "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 "$corpus"
  rm -rf "$corpus"
done
