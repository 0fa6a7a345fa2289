#!/usr/bin/env bash
# Builds the game (Star Skipper, examples/game/) on Linux in build/linux and plays it.
#   scripts/game.sh [args]               in a window (a display is needed): arrows or W A S D fly,
#                                        Space fires, P pauses, Escape quits; the left mouse button
#                                        steers too. args go to the game (--fps N)
#   scripts/game.sh --script FILE [args] a scripted run, headless and as fast as frames come: it
#                                        prints the score, frame checksums and the time a frame
#                                        takes (examples/game/scripts/test_run.txt is the tests')
#   scripts/game.sh --screenshot         remakes docs/game.png from frame 500 of the tests' run
# KORVEL_BUILD_ROOT moves build/; KORVEL_JOBS sets the build's parallelism (default: nproc).
# KORVEL_FRAME_CAPTURE=folder[:N] and KORVEL_AUDIO_CAPTURE=file.wav record what a run shows and plays.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KORVEL_BUILD_ROOT:-$ROOT/build}
[[ "$BUILD" == /* ]] || BUILD="$PWD/$BUILD"

bash "$ROOT/scripts/setup.sh" linux
# Same build directory and options as the linux stage of scripts/test.sh.
cmake -S "$ROOT" -B "$BUILD/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD/linux" -j "${KORVEL_JOBS:-$(nproc)}" --target korvel_game
game="$BUILD/linux/examples/game/korvel_game"

case "${1:-}" in
    --script)
        exec env KORVEL_PRESENT=headless "$game" "$@"
        ;;
    --screenshot)
        frames=$(mktemp -d)
        trap 'rm -rf "$frames"' EXIT
        KORVEL_PRESENT=headless KORVEL_FRAME_CAPTURE="$frames:100" \
            "$game" --script "$ROOT/examples/game/scripts/test_run.txt" >/dev/null
        cp "$frames/frame_000500.png" "$ROOT/docs/game.png"
        echo "wrote $ROOT/docs/game.png"
        ;;
    *)
        if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
            echo "game.sh: the game needs a display (DISPLAY or WAYLAND_DISPLAY); --script runs it headless" >&2
            exit 1
        fi
        exec env KORVEL_PRESENT=sdl "$game" "$@"
        ;;
esac
