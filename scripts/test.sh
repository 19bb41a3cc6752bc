#!/usr/bin/env bash
# Sets everything up and runs every test: the plain build, the Debian package, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

./scripts/build.sh build
./scripts/check_layers.sh
(cd build && ctest --output-on-failure --timeout 600)

# The Debian package: made, checked by lintian, then unpacked and started as a new user would start it.
./scripts/package.sh
lintian --fail-on error build/echomir_*.deb
(cd build && ECHOMIR_PACKAGE="$(ls "$PWD"/echomir_*.deb)" ctest -R '^test_package_xvfb$' --output-on-failure --timeout 600)

./scripts/build.sh build-sanitize -DECHOMIR_SANITIZE=ON
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --timeout 900)

if [ -x scripts/fuzz.sh ]; then
  ./scripts/fuzz.sh
fi
