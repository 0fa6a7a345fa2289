#!/usr/bin/env bash
# Builds the demo on Linux (headless platform, build/linux) and runs it; the demo prints the path
# of the .bmp it writes: build/korvel-demo.bmp, or the path given as argument.
#   scripts/demo.sh [picture.bmp]
# KORVEL_BUILD_ROOT moves build/; KORVEL_JOBS sets the build's parallelism (default: nproc).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KORVEL_BUILD_ROOT:-$ROOT/build}
[[ "$BUILD" == /* ]] || BUILD="$PWD/$BUILD"

bash "$ROOT/scripts/setup.sh" linux
# Same build directory and options as the linux stage of scripts/test.sh, so each reuses the
# other's objects.
cmake -S "$ROOT" -B "$BUILD/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD/linux" -j "${KORVEL_JOBS:-$(nproc)}" --target korvel_demo
# The Linux build draws into memory (the headless platform): no display is needed. The picture
# goes into the build tree unless asked elsewhere (a relative path is taken from the caller's
# directory), so the checkout stays clean.
[[ $# -eq 0 ]] && set -- "$BUILD/korvel-demo.bmp"
exec "$BUILD/linux/examples/korvel_demo" "$@"
