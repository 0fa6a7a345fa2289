#!/usr/bin/env bash
# Builds the library and runs its tests.
#   scripts/test.sh [linux|asan|tsan|windows|all]...      (default: all)
# linux    native RelWithDebInfo build in build/linux, ctest
# asan     native build with AddressSanitizer + UndefinedBehaviorSanitizer in build/asan, ctest
# tsan     native build with ThreadSanitizer in build/tsan of the tests
#          that run threads (attach/detach, palettes, critical sections, timers, sounds and the
#          sound bank, shared file handles); any report fails its test
# windows  mingw-w64 cross build in build/win32, export and import checks of Korvel.dll, ctest
#          under Wine (Xvfb display, PulseAudio null sink, persistent wineserver, prefix in
#          build/wine-prefix)
# The linux and windows stages then install their build into a scratch prefix and build and run a
# program against it (find_package and pkg-config), and make the packages (cpack).
# Every requested stage runs even when an earlier one failed. The last line is the total over all
# ctest runs, "N passed, N failed" (skipped tests in neither); the exit code is non-zero when a
# build, a check or a test failed.
# Environment: KORVEL_BUILD_ROOT (default: build/ of the checkout), KORVEL_JOBS (default: nproc),
# KORVEL_TEST_TIMEOUT (seconds per test before ctest kills it, default 120).
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KORVEL_BUILD_ROOT:-$ROOT/build}
[[ "$BUILD" == /* ]] || BUILD="$PWD/$BUILD"
cd "$ROOT"
JOBS=${KORVEL_JOBS:-$(nproc)}
TEST_TIMEOUT=${KORVEL_TEST_TIMEOUT:-120}

stages=()
for arg in "$@"; do
    case "$arg" in
        linux|asan|tsan|windows) stages+=("$arg") ;;
        all) stages+=(linux asan tsan windows) ;;
        -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) echo "test.sh: unknown stage '$arg' (linux, asan, tsan, windows or all)" >&2; exit 2 ;;
    esac
done
[[ ${#stages[@]} -eq 0 ]] && stages=(linux asan tsan windows)

total_passed=0
total_failed=0
total_skipped=0
problems=()      # stages whose build, check or test run failed, with the reason
timings=()

header() {
    echo
    echo "================================================================================"
    echo "== $*"
    echo "================================================================================"
}

# Runs ctest in build dir $1 (extra ctest arguments follow) and adds its counts to the totals.
# Returns non-zero when ctest failed or printed no result line.
run_ctest() {
    local dir=$1; shift
    local log="$dir/ctest.log"
    (cd "$dir" && ctest --output-on-failure --no-tests=error --timeout "$TEST_TIMEOUT" -j "$JOBS" "$@") 2>&1 \
        | tee "$log"
    local rc=${PIPESTATUS[0]}
    # ctest's result line: "93% tests passed, 2 tests failed out of 30"
    local line
    line=$(tr -d '\r' <"$log" | grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' | tail -n 1)
    if [[ -z "$line" ]]; then
        echo "test.sh: no ctest result line in $log (test discovery failed?)" >&2
        return 1
    fi
    local failed total
    failed=$(sed -E 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    # ctest counts skipped tests (GTEST_SKIP) as passed; they are counted apart here.
    local skipped
    skipped=$(tr -d '\r' <"$log" | grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$')
    total_passed=$((total_passed + total - failed - skipped))
    total_failed=$((total_failed + failed))
    total_skipped=$((total_skipped + skipped))
    [[ $rc -eq 0 && $failed -eq 0 ]]
}

# configure_and_build <dir> <cmake args...>
configure_and_build() {
    local dir=$1; shift
    cmake -S "$ROOT" -B "$dir" "$@" || return 1
    cmake --build "$dir" -j "$JOBS" || return 1
}

# ---------------------------------------------------------------------------------------------
# The install tree and the packages, as a user meets them: `cmake --install` into a prefix that is
# then moved (nothing in it may depend on where it was installed), a program outside the source
# tree built against it with find_package(Korvel) and with pkg-config, shared and static, and run;
# cpack's archives, the Debian packages' contents and dependencies, and a program built against
# the Debian packages unpacked into an empty root.

# pkg_run <log> <command...>: runs the command with its output in the log; prints the log's end on
# failure.
pkg_run() {
    local log=$1; shift
    if ! "$@" >>"$log" 2>&1; then
        echo "package: FAIL: $*"
        tail -n 40 "$log"
        return 1
    fi
}

# pkg_consumer <work dir> <name> <cmake args...>: configures, builds and (natively) runs
# tests/package's program.
pkg_consumer() {
    local work=$1 name=$2; shift 2
    local dir="$work/$name" log="$work/$name.log"
    pkg_run "$log" cmake -S "$ROOT/tests/package" -B "$dir" "$@" &&
        pkg_run "$log" cmake --build "$dir" || return 1
}

package_check_linux() {
    local build=$1 work="$1/package-check" ok=0
    rm -rf "$work" && mkdir -p "$work"
    pkg_run "$work/install.log" cmake --install "$build" --prefix "$work/staged" || return 1
    mv "$work/staged" "$work/prefix"
    local mode
    for mode in shared static; do
        if pkg_consumer "$work" "find-$mode" -DCMAKE_PREFIX_PATH="$work/prefix" -DKORVEL_LINK=$mode &&
           pkg_run "$work/find-$mode.log" "$work/find-$mode/consumer"; then
            echo "package: find_package(Korvel) with the $mode library: ok"
        else
            ok=1
        fi
    done
    local pcdir
    pcdir=$(dirname "$(find "$work/prefix" -name korvel.pc | head -n 1)")
    for mode in korvel korvel-static; do
        local flags plugins log="$work/pkg-config-$mode.log"
        if flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs "$mode" 2>>"$log") &&
           plugins=$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=plugindir "$mode") &&
           libdir=$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir "$mode") &&
           pkg_run "$log" g++ -std=c++20 "$ROOT/tests/package/consumer.cpp" -o "$work/pkg-config-$mode" \
               "-DKORVEL_PLUGIN_DIR=\"$plugins\"" $flags "-Wl,-rpath,$libdir" &&
           pkg_run "$log" "$work/pkg-config-$mode"; then
            echo "package: pkg-config $mode: ok"
        else
            echo "package: FAIL pkg-config $mode"
            ok=1
        fi
    done

    local packages="$work/packages"
    if pkg_run "$work/cpack.log" cpack --config "$build/CPackConfig.cmake" -B "$packages"; then
        local tgz runtime dev
        tgz=$(ls "$packages"/*.tar.gz 2>/dev/null | head -n 1)
        runtime=$(ls "$packages"/libkorvel[0-9]*_*.deb 2>/dev/null | head -n 1)
        dev=$(ls "$packages"/libkorvel-dev_*.deb 2>/dev/null | head -n 1)
        if [[ -z "$tgz" || -z "$runtime" || -z "$dev" ]]; then
            echo "package: FAIL cpack made: $(ls "$packages")"
            ok=1
        else
            # Listed once each: grep -q on a pipe would end the lister early (and fail the pipe).
            local missing=() f tgz_list runtime_list dev_list
            tgz_list=$(tar tzf "$tgz")
            runtime_list=$(dpkg-deb -c "$runtime")
            dev_list=$(dpkg-deb -c "$dev")
            for f in include/korvel/korvel.h lib/libkorvel.so lib/libkorvel_static.a lib/cmake/Korvel/KorvelConfig.cmake \
                     lib/pkgconfig/korvel.pc lib/korvel/plugins/netpbm.ift; do
                grep -qE "/$f( -> .*)?\$" <<<"$tgz_list" || missing+=("$(basename "$tgz"): $f")
            done
            for f in usr/lib/libkorvel.so.0 usr/lib/korvel/plugins/netpbm.ift usr/lib/korvel/plugins/wave.sft \
                     usr/lib/korvel/plugins/vorbis.sft usr/lib/korvel/plugins/flac.sft; do
                grep -qE "\./$f( -> .*)?\$" <<<"$runtime_list" || missing+=("$(basename "$runtime"): $f")
            done
            for f in usr/include/korvel/korvel.h usr/lib/libkorvel.so usr/lib/libkorvel_static.a \
                     usr/lib/cmake/Korvel/KorvelTargets.cmake usr/lib/pkgconfig/korvel-static.pc; do
                grep -qE "\./$f( -> .*)?\$" <<<"$dev_list" || missing+=("$(basename "$dev"): $f")
            done
            dpkg-deb -f "$runtime" Depends | grep -q 'libc6' || missing+=("$(basename "$runtime"): Depends without libc6")
            dpkg-deb -f "$dev" Depends | grep -q 'libkorvel[0-9]* (= ' || missing+=("$(basename "$dev"): Depends without the library")
            if [[ ${#missing[@]} -gt 0 ]]; then
                printf 'package: FAIL %s\n' "${missing[@]}"
                ok=1
            else
                echo "package: $(basename "$tgz"), $(basename "$runtime") ($(dpkg-deb -f "$runtime" Depends)), $(basename "$dev"): ok"
                # Both Debian packages unpacked into an empty root, and a program built against it.
                local root="$work/deb-root"
                mkdir -p "$root"
                dpkg-deb -x "$runtime" "$root" && dpkg-deb -x "$dev" "$root"
                if pkg_consumer "$work" deb-root -DCMAKE_PREFIX_PATH="$root/usr" -DKORVEL_LINK=shared &&
                   pkg_run "$work/deb-root.log" "$work/deb-root/consumer"; then
                    echo "package: a program against the unpacked Debian packages: ok"
                else
                    ok=1
                fi
            fi
        fi
    else
        ok=1
    fi
    return $ok
}

# The Windows install tree: a static program built against it with the mingw toolchain and
# find_package, run from the tree's bin folder under Wine (the Wine session is up); the ZIP.
package_check_windows() {
    local build=$1 work="$1/package-check" ok=0
    rm -rf "$work" && mkdir -p "$work"
    pkg_run "$work/install.log" cmake --install "$build" --prefix "$work/staged" || return 1
    mv "$work/staged" "$work/prefix"
    # The toolchain file confines package searches to the mingw root, so the package is named by
    # its folder.
    if pkg_consumer "$work" find-static -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
           -DKorvel_DIR="$work/prefix/lib/cmake/Korvel" -DKORVEL_LINK=static &&
       cp "$work/find-static/consumer.exe" "$work/prefix/bin/" &&
       (cd "$work/prefix/bin" && pkg_run "$work/find-static.log" bash "$ROOT/scripts/wine-run.sh" ./consumer.exe); then
        echo "package: find_package(Korvel) with the static library under Wine: ok"
    else
        ok=1
    fi
    if pkg_run "$work/cpack.log" cpack --config "$build/CPackConfig.cmake" -B "$work/packages"; then
        local zip
        zip=$(ls "$work/packages"/*.zip 2>/dev/null | head -n 1)
        local listing
        listing=$(cmake -E tar tf "$zip" 2>/dev/null)
        local f missing=()
        for f in bin/Korvel.dll bin/plugins/netpbm.ift bin/plugins/vorbis.sft lib/libkorvel_static.a lib/korvel_resources.o \
                 lib/cmake/Korvel/KorvelConfig.cmake include/korvel/korvel.h; do
            grep -q "/$f\$" <<<"$listing" || missing+=("$f")
        done
        if [[ -z "$zip" || ${#missing[@]} -gt 0 ]]; then
            echo "package: FAIL the ZIP lacks: ${missing[*]}"
            ok=1
        else
            echo "package: $(basename "$zip"): ok"
        fi
    else
        ok=1
    fi
    return $ok
}

# ---------------------------------------------------------------------------------------------
stage_linux() {
    header "[linux] native build (RelWithDebInfo) and tests: $BUILD/linux"
    configure_and_build "$BUILD/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo || { problems+=("linux: build failed"); return; }
    run_ctest "$BUILD/linux" || problems+=("linux: tests failed")
    package_check_linux "$BUILD/linux" || problems+=("linux: install or package check failed")
    # The guide's pictures and the API reference; Doxygen fails the target on any warning.
    if cmake --build "$BUILD/linux" --target docs >"$BUILD/linux/docs.log" 2>&1; then
        echo "docs: pictures and API reference made ($BUILD/linux/docs)"
    else
        echo "docs: FAIL"
        tail -n 40 "$BUILD/linux/docs.log"
        problems+=("linux: docs failed")
    fi
}

# ---------------------------------------------------------------------------------------------
# LeakSanitizer stops the world with ptrace; some containers forbid that and every test would then
# die at exit. Probe once with a program that leaks nothing.
lsan_works() {
    local probe_dir
    probe_dir=$(mktemp -d /tmp/korvel-lsan-probe.XXXXXX)
    printf 'int main() { return 0; }\n' >"$probe_dir/p.cpp"
    local ok=1
    if g++ -fsanitize=address "$probe_dir/p.cpp" -o "$probe_dir/p" 2>/dev/null; then
        ASAN_OPTIONS=detect_leaks=1 "$probe_dir/p" >/dev/null 2>&1 || ok=0
    fi
    rm -rf "$probe_dir"
    [[ $ok -eq 1 ]]
}

stage_asan() {
    header "[asan] native build with AddressSanitizer + UndefinedBehaviorSanitizer: $BUILD/asan"
    # -O1: the usual level for sanitizer builds, and quicker to build than -O2.
    configure_and_build "$BUILD/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_SANITIZE=ON \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" \
        -DKORVEL_BENCH=OFF -DKORVEL_EXAMPLES=OFF || { problems+=("asan: build failed"); return; }
    local leaks=1
    if ! lsan_works; then
        echo "test.sh: LeakSanitizer cannot run here (ptrace denied?): leak checking off"
        leaks=0
    fi
    # allocator_may_return_null: tests of the out-of-memory paths ask for impossible sizes and
    # expect null, not a sanitizer abort.
    # intercept_tls_get_addr=0: with it the leak check's thread scan sometimes reads a dynamic TLS
    # range it recorded wrongly (from 0x2164, 32 GB long; seen in the image plug-in tests)
    # and its tracer crashes after the test has passed; which tests it hits moves with the
    # test program's layout. Dynamic TLS then goes unscanned; no test keeps a block only there.
    # use_unaligned: the 32-bit layouts are packed, so a block may be held only through a pointer
    # at an odd offset, which the leak scan would otherwise not see (and report the block lost).
    LSAN_OPTIONS="use_unaligned=1${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    ASAN_OPTIONS="detect_leaks=$leaks:abort_on_error=1:allocator_may_return_null=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
        run_ctest "$BUILD/asan" || problems+=("asan: tests failed")
}

# ---------------------------------------------------------------------------------------------
# Only the tests of code that runs threads are built under ThreadSanitizer, into a program of their
# own (korvel_thread_tests, see tests/CMakeLists.txt), with the library and the plug-ins they load.
stage_tsan() {
    header "[tsan] native build with ThreadSanitizer, threaded tests: $BUILD/tsan"
    cmake -S "$ROOT" -B "$BUILD/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_TSAN=ON \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" \
        -DKORVEL_BENCH=OFF -DKORVEL_EXAMPLES=OFF -DKORVEL_FUZZ=OFF \
        && cmake --build "$BUILD/tsan" -j "$JOBS" --target korvel_thread_tests \
        || { problems+=("tsan: build failed"); return; }
    # halt_on_error with a distinct exit code: the first report ends the test program, and ctest
    # counts the test failed.
    # FluidSynth loads soundfonts with OpenMP, whose threads synchronise where ThreadSanitizer
    # cannot see (libgomp is not instrumented): one OpenMP thread, so it makes none.
    OMP_NUM_THREADS=1 \
    TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}" \
        run_ctest "$BUILD/tsan" || problems+=("tsan: tests failed")
}

# ---------------------------------------------------------------------------------------------
XVFB_PID=
PULSE_PID=
PULSE_DIR=
WINE_STARTED=0

cleanup() {
    if [[ $WINE_STARTED -eq 1 ]]; then
        wineserver -k >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
        WINE_STARTED=0
    fi
    if [[ -n "$PULSE_PID" ]]; then
        kill "$PULSE_PID" 2>/dev/null && wait "$PULSE_PID" 2>/dev/null
        PULSE_PID=
    fi
    [[ -n "$PULSE_DIR" ]] && rm -rf "$PULSE_DIR"
    PULSE_DIR=
    if [[ -n "$XVFB_PID" ]]; then
        kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The directory of the DLLs Wine provides: an import is a system DLL when Wine has it.
wine_dll_dir() {
    local d
    for d in /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows \
             /usr/lib32/wine/i386-windows /opt/wine*/lib/wine/i386-windows; do
        [[ -f "$d/kernel32.dll" ]] && { echo "$d"; return 0; }
    done
    return 1
}

# Fails when Korvel.dll exports any name (it exports by ordinal only) or when a binary imports a
# DLL that is not part of the system (the mingw runtime DLLs, zlib1.dll...). Plug-in modules
# (".ift", ".sft") are DLLs too.
check_win32_binaries() {
    local dir=$1 ok=0
    local dll="$dir/Korvel.dll"
    if [[ ! -f "$dll" ]]; then
        echo "check: $dll missing"
        return 1
    fi
    local dump
    dump=$(i686-w64-mingw32-objdump -p "$dll") || return 1
    # "[Name Pointer/Ordinal] Table  0000000N" is the number of exported names (hex).
    local names
    names=$(awk '/\[Name Pointer\/Ordinal\] Table/ && NF >= 4 { print $NF; exit }' <<<"$dump")
    local listed
    listed=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^[ \t]*$/ { on = 0 }
                  on && /\[ *[0-9]+\]/ { print }' <<<"$dump")
    # The ordinals present: "[   3] +base[  11] e650 Export RVA" (gaps of the table are not listed).
    local built
    built=$(sed -nE 's/^[[:space:]]*\[ *[0-9]+\] \+base\[ *([0-9]+)\] [0-9a-fA-F]+ Export RVA.*/\1/p' <<<"$dump" | sort -n)
    if [[ -n "$names" && $((16#$names)) -ne 0 ]] || [[ -n "$listed" ]]; then
        echo "check: FAIL Korvel.dll exports names:"
        echo "$listed" | head -n 20
        ok=1
    else
        echo "check: Korvel.dll exports $(grep -c . <<<"$built") ordinals and no names"
    fi
    # Every ordinal of the .def must be in the DLL: ld keeps one ordinal per symbol name and drops
    # the other lines of that name without a word.
    local def="$dir/generated/Korvel.def"
    if [[ -f "$def" ]]; then
        local missing   # comm needs both lists in lexical order
        missing=$(comm -23 <(sed -nE 's/.*@([0-9]+)[[:space:]]+NONAME.*/\1/p' "$def" | sort -u) \
                           <(sort -u <<<"$built") | sort -n | tr '\n' ' ')
        if [[ -n "${missing// /}" ]]; then
            echo "check: FAIL ordinals of Korvel.def missing from Korvel.dll: $missing"
            ok=1
        fi
    fi

    local sysdir
    if ! sysdir=$(wine_dll_dir); then
        echo "check: FAIL cannot find Wine's DLL directory to tell system DLLs apart"
        return 1
    fi
    local bin imp
    while IFS= read -r -d '' bin; do
        local bad=()
        while read -r imp; do
            # The library itself is the one non-system DLL a program may load.
            [[ "${imp,,}" == korvel.dll || -f "$sysdir/${imp,,}" ]] || bad+=("$imp")
        done < <(i686-w64-mingw32-objdump -p "$bin" | awk '/DLL Name:/ { print $3 }')
        if [[ ${#bad[@]} -gt 0 ]]; then
            echo "check: FAIL ${bin#"$dir"/} imports non-system DLLs: ${bad[*]}"
            ok=1
        fi
    done < <(find "$dir" -path "$dir/googletest" -prune -o \( -name '*.dll' -o -name '*.exe' -o -name '*.ift' -o -name '*.sft' \) \
                  -type f ! -path '*/CMakeFiles/*' -print0)
    [[ $ok -eq 0 ]] && echo "check: all binaries import system DLLs only"
    return $ok
}

start_xvfb() {
    # -displayfd: the server picks a free display itself and writes its number.
    local fd_file
    fd_file=$(mktemp /tmp/korvel-xvfb.XXXXXX)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 </dev/null &
    XVFB_PID=$!
    local i display=
    for ((i = 0; i < 100; i++)); do
        display=$(tr -dc '0-9' <"$fd_file")
        [[ -n "$display" ]] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$fd_file"
    if [[ -z "$display" ]]; then
        echo "test.sh: Xvfb did not start"
        return 1
    fi
    export DISPLAY=":$display"
    echo "Xvfb on $DISPLAY (pid $XVFB_PID)"
}

start_pulse() {
    command -v pulseaudio >/dev/null 2>&1 || { echo "pulseaudio not installed: no audio sink"; return 0; }
    PULSE_DIR=$(mktemp -d /tmp/korvel-pulse.XXXXXX)
    export XDG_RUNTIME_DIR="$PULSE_DIR"
    HOME="$PULSE_DIR" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
        -L module-null-sink -L module-native-protocol-unix -L module-always-sink \
        >"$PULSE_DIR/log" 2>&1 </dev/null &
    PULSE_PID=$!
    local i
    for ((i = 0; i < 100; i++)); do
        [[ -S "$PULSE_DIR/pulse/native" ]] && { echo "PulseAudio null sink (pid $PULSE_PID)"; return 0; }
        kill -0 "$PULSE_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "test.sh: PulseAudio did not start (DirectSound will have no device):"
    cat "$PULSE_DIR/log"
    PULSE_PID=
    return 0
}

start_wine() {
    export WINEPREFIX="$BUILD/wine-prefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEARCH=win32
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Output files of scripts/wine-run.sh; a test killed on timeout leaves its pair behind.
    export KORVEL_WINE_TMPDIR="$BUILD/win32/wine-output"
    rm -rf "$KORVEL_WINE_TMPDIR" && mkdir -p "$KORVEL_WINE_TMPDIR"
    # A persistent server keeps one Wine session (its services, the desktop) for all the tests;
    # otherwise the server quits a few seconds after each test and the next one boots it again.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    WINE_STARTED=1
    local t0=$SECONDS
    wine wineboot </dev/null >/dev/null 2>&1 || { echo "test.sh: wineboot failed"; return 1; }
    # Without Managed=N every window destroyed under a bare X server costs a 2 s wait.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1 \
        || { echo "test.sh: cannot set the X11 driver key"; return 1; }
    # A crash then prints its backtrace into the test's output and ends the program, instead of
    # opening the crash dialog on the invisible display and waiting there until the timeout.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 \
        || { echo "test.sh: cannot set the WineDbg key"; return 1; }
    # scripts/wine-run.sh stops a hung program itself shortly before ctest would, so that what the
    # program printed reaches the log.
    if [[ $TEST_TIMEOUT -gt 20 ]]; then
        export KORVEL_WINE_TIMEOUT=$((TEST_TIMEOUT - 10))
    fi
    echo "Wine prefix $WINEPREFIX ready ($((SECONDS - t0)) s)"
}

stage_windows() {
    header "[windows] mingw-w64 i686 cross build and tests under Wine: $BUILD/win32"
    configure_and_build "$BUILD/win32" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" || { problems+=("windows: build failed"); return; }
    check_win32_binaries "$BUILD/win32" || problems+=("windows: Korvel.dll export/import check failed")
    start_xvfb || { problems+=("windows: no X server"); return; }
    start_pulse
    start_wine || { problems+=("windows: Wine setup failed"); cleanup; return; }
    run_ctest "$BUILD/win32" || problems+=("windows: tests failed")
    package_check_windows "$BUILD/win32" || problems+=("windows: install or package check failed")
    cleanup
}

# ---------------------------------------------------------------------------------------------
header "setup"
setup_groups=()
for s in "${stages[@]}"; do
    case "$s" in
        linux|asan|tsan) setup_groups+=(linux) ;;
        windows) setup_groups+=(windows) ;;
    esac
done
if ! bash "$ROOT/scripts/setup.sh" "${setup_groups[@]}"; then
    echo "test.sh: setup failed"
    echo "0 passed, 0 failed"
    exit 1
fi

for s in "${stages[@]}"; do
    t0=$SECONDS
    "stage_$s"
    timings+=("$s $((SECONDS - t0)) s")
done

header "summary"
for t in "${timings[@]}"; do echo "stage $t"; done
for p in "${problems[@]}"; do echo "FAILED: $p"; done
[[ $total_skipped -gt 0 ]] && echo "($total_skipped skipped)"
echo "$total_passed passed, $total_failed failed"
[[ ${#problems[@]} -eq 0 && $total_failed -eq 0 ]]
