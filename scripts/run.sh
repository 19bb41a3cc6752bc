#!/usr/bin/env bash
# Sets everything up, builds Echomir and starts it from its program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Echomir is a desktop program and needs a display: no DISPLAY or WAYLAND_DISPLAY is set." >&2
  exit 1
fi
cd build/program
exec ./echomir
