#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need.
#   scripts/setup.sh [linux|windows|all]...      (default: all)
# linux:   the native build, its tests, the sanitizer build, the benchmarks and the demo.
# windows: the mingw-w64 cross build and what runs its tests (Wine, a virtual X server, a
#          PulseAudio null sink for DirectSound).
# Idempotent: when every package is already installed it touches nothing and needs no network.
set -euo pipefail

# The build itself and its tests; the image and sound formats (libpng, libjpeg-turbo, giflib,
# libwebp, libvorbis, libFLAC, stb's headers), real text (FreeType, fontconfig and the Liberation and
# DejaVu faces), the live platform (SDL2, FluidSynth with General MIDI soundfonts, timgm6mb the small
# one the tests load, Xvfb and Xlib for its tests); the command-line encoders the format tests make
# their inputs with; the benchmarks' peers (pixman, SDL_mixer, SDL_image, SDL_ttf); clang with its
# run-time for libFuzzer; doxygen for docs/.
linux_packages=(g++ cmake make libgtest-dev googletest libbenchmark-dev zlib1g-dev libsdl2-dev
                libpixman-1-dev
                libpng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev libvorbis-dev libflac-dev
                libstb-dev
                libfreetype-dev libfontconfig-dev fonts-liberation2 fonts-dejavu-core
                libfluidsynth-dev fluid-soundfont-gm timgm6mb-soundfont xvfb xauth libx11-dev
                libjpeg-turbo-progs giflib-tools gifsicle webp vorbis-tools flac sox
                libsdl2-mixer-dev libsdl2-image-dev libsdl2-ttf-dev
                clang libclang-rt-14-dev doxygen pkg-config dpkg-dev)
# stb's headers compile into the Windows plug-ins too; the fonts let Wine draw the same faces; the
# sound format tests' files are made on the build machine for this build as well.
windows_packages=(g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 xvfb xauth pulseaudio
                  libstb-dev fonts-liberation2 fonts-dejavu-core sox vorbis-tools flac)

groups=("$@")
[[ ${#groups[@]} -eq 0 ]] && groups=(all)
wanted=()
needs_i386=0
for g in "${groups[@]}"; do
    case "$g" in
        linux) wanted+=("${linux_packages[@]}") ;;
        windows) wanted+=("${windows_packages[@]}"); needs_i386=1 ;;
        all) wanted+=("${linux_packages[@]}" "${windows_packages[@]}"); needs_i386=1 ;;
        *) echo "setup.sh: unknown group '$g' (linux, windows or all)" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${wanted[@]}"; do
    # "ii " is installed and configured; anything else (absent, half-installed, removed) is missing.
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
    [[ "$status" == "ii "* ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
    echo "setup: all ${#wanted[@]} packages present"
    exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo=(sudo)
    else
        echo "setup: not root and no sudo; install these packages first: ${missing[*]}" >&2
        exit 1
    fi
fi

export DEBIAN_FRONTEND=noninteractive
if [[ $needs_i386 -eq 1 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
