#!/usr/bin/env bash
# Sets everything up, builds Echomir and makes its Debian package: build/echomir_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build
rm -f build/echomir_*.deb
(cd build && cpack -G DEB >/dev/null)
ls build/echomir_*.deb
