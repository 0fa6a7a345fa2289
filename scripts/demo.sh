#!/usr/bin/env bash
# Builds the demos on Linux (build/linux) and runs them.
#   scripts/demo.sh [picture.bmp]   headless: the picture demo writes the .bmp (build/korvel-demo.bmp
#                                   unless given); the sprite demo then runs three seconds and
#                                   writes every sixth frame beside it (korvel-demo-frames/*.png)
#                                   and its sound (korvel-demo-audio.wav, once the mixer captures)
#   scripts/demo.sh --live [args]   the sprite demo in a real window (a display is needed): 200
#                                   rings, the arrow keys steer the big one, music and sound
#                                   effects; Escape or closing the window ends it; it prints the
#                                   frame rate it holds. args go to the demo (--frames N,
#                                   --sprites N, --autopilot)
# KORVEL_BUILD_ROOT moves build/; KORVEL_JOBS sets the build's parallelism (default: nproc).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KORVEL_BUILD_ROOT:-$ROOT/build}
[[ "$BUILD" == /* ]] || BUILD="$PWD/$BUILD"
live=0
if [[ "${1:-}" == "--live" ]]; then
    live=1
    shift
fi

bash "$ROOT/scripts/setup.sh" linux
# Same build directory and options as the linux stage of scripts/test.sh, so each reuses the
# other's objects.
cmake -S "$ROOT" -B "$BUILD/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD/linux" -j "${KORVEL_JOBS:-$(nproc)}" --target korvel_demo korvel_live_demo korvel_wave_sound
sounds="$BUILD/linux/sound_filters"

if [[ $live -eq 1 ]]; then
    if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
        echo "demo.sh: --live needs a display (DISPLAY or WAYLAND_DISPLAY)" >&2
        exit 1
    fi
    exec env KORVEL_PRESENT=sdl "$BUILD/linux/examples/korvel_live_demo" --sounds "$sounds" "$@"
fi

# The Linux build draws into memory (the headless platform): no display is needed. The picture
# goes into the build tree unless asked elsewhere (a relative path is taken from the caller's
# directory), so the checkout stays clean.
[[ $# -eq 0 ]] && set -- "$BUILD/korvel-demo.bmp"
picture=$1
"$BUILD/linux/examples/korvel_demo" "$@"
frames="${picture%.bmp}-frames"
audio="${picture%.bmp}-audio.wav"
rm -rf "$frames"
KORVEL_PRESENT=headless KORVEL_FRAME_CAPTURE="$frames:6" KORVEL_AUDIO_CAPTURE="$audio" \
    "$BUILD/linux/examples/korvel_live_demo" --frames 180 --autopilot --sounds "$sounds"
echo "wrote $(ls "$frames" | wc -l) frames into $frames"
[[ -f "$audio" ]] && echo "wrote $audio"
exit 0
