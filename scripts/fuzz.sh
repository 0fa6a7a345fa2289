#!/usr/bin/env bash
# Longer fuzzing runs: every libFuzzer target (or the ones named) for the given time each, under
# AddressSanitizer and UndefinedBehaviorSanitizer, with two workers each.
#   scripts/fuzz.sh [minutes] [target...]        (default 10 minutes; targets: fuzz_bmp_file ...)
# Builds with clang in build/fuzz (KORVEL_LIBFUZZER, KORVEL_SANITIZE). Each target's corpus lives
# in build/fuzz-corpus/<target>: its built-in seeds, the test data that fits it (the BMP suite for
# the bitmap targets) and its regression inputs (fuzz/regressions/<target>/, which the smoke tests
# replay). A finding (crash, leak, timeout, out-of-memory) is kept in build/fuzz-findings/<target>/
# and fails the run: once mended, the input goes into fuzz/regressions/<target>/.
# Environment: KORVEL_BUILD_ROOT (default build/), KORVEL_JOBS (build jobs, default 4),
# KORVEL_FUZZ_PARALLEL (targets run at once, default 4: 4 × 2 workers = 8 cores).
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KORVEL_BUILD_ROOT:-$ROOT/build}
[[ "$BUILD" == /* ]] || BUILD="$PWD/$BUILD"
JOBS=${KORVEL_JOBS:-4}
PARALLEL=${KORVEL_FUZZ_PARALLEL:-4}
MINUTES=10
if [[ $# -gt 0 && "$1" =~ ^[0-9]+$ ]]; then
    MINUTES=$1
    shift
fi
SECONDS_EACH=$((MINUTES * 60))
[[ $SECONDS_EACH -gt 0 ]] || { echo "fuzz.sh: a run of 0 minutes" >&2; exit 2; }

DIR="$BUILD/fuzz"
echo "== building the libFuzzer targets in $DIR"
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" -DKORVEL_LIBFUZZER=ON -DKORVEL_SANITIZE=ON \
    -DKORVEL_BENCH=OFF -DKORVEL_EXAMPLES=OFF >"$DIR.configure.log" 2>&1 \
    || { cat "$DIR.configure.log"; echo "fuzz.sh: configure failed"; exit 1; }
mapfile -t all < <(cmake --build "$DIR" --target help | sed -nE 's/^\.\.\. (fuzz_[a-z0-9_]+)_libfuzzer$/\1/p' | sort)
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${all[@]}")
[[ ${#targets[@]} -gt 0 ]] || { echo "fuzz.sh: no libFuzzer targets (is clang's libFuzzer installed?)"; exit 1; }
build_list=()
for t in "${targets[@]}"; do build_list+=("${t}_libfuzzer"); done
cmake --build "$DIR" -j "$JOBS" --target "${build_list[@]}" || { echo "fuzz.sh: build failed"; exit 1; }

TESTDATA="$ROOT/../shared/testdata"
CORPORA="$BUILD/fuzz-corpus"
FINDINGS="$BUILD/fuzz-findings"
LOGS="$BUILD/fuzz-logs"
mkdir -p "$CORPORA" "$FINDINGS" "$LOGS"

seed_corpus() {
    local t=$1 corpus="$CORPORA/$1"
    mkdir -p "$corpus"
    "$DIR/fuzz/$t" --write-seeds "$corpus" >/dev/null
    case "$t" in
        fuzz_bmp_file|fuzz_bmp_resource)
            [[ -d "$TESTDATA/bmpsuite" ]] && cp -n "$TESTDATA"/bmpsuite/{g,q,b}/*.bmp "$corpus"/ 2>/dev/null ;;
    esac
    [[ -d "$ROOT/fuzz/regressions/$t" ]] && cp -n "$ROOT/fuzz/regressions/$t"/* "$corpus"/ 2>/dev/null
    return 0
}

# run_target NAME: the run's log is $LOGS/NAME.log; the result line goes to $LOGS/NAME.result.
run_target() {
    local t=$1
    local log="$LOGS/$t.log" found="$FINDINGS/$t"
    rm -rf "$found" && mkdir -p "$found"
    seed_corpus "$t"
    # Fork mode: two workers, stopping at the first crash, leak, timeout or out-of-memory.
    ASAN_OPTIONS="abort_on_error=1:allocator_may_return_null=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
    LSAN_OPTIONS="use_unaligned=1${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
        "$DIR/fuzz/${t}_libfuzzer" -fork=2 -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
        -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 \
        -artifact_prefix="$found/" "$CORPORA/$t" >"$log" 2>&1 </dev/null
    local rc=$?
    # Fork mode's progress lines: "#123456: cov: ... exec/s: ..." (total executions first).
    local execs
    execs=$(grep -aoE '^#[0-9]+: cov' "$log" | tail -n 1 | tr -dc '0-9')
    local artifacts
    artifacts=$(find "$found" -type f | wc -l)
    if [[ $rc -eq 0 && $artifacts -eq 0 ]]; then
        echo "$t: ${execs:-0} executions in $MINUTES min, no finding" >"$LOGS/$t.result"
    else
        echo "$t: FINDING after ${execs:-0} executions (exit $rc; inputs in $found; log $log)" >"$LOGS/$t.result"
    fi
}

echo "== fuzzing ${#targets[@]} targets for $MINUTES min each, $PARALLEL at a time, 2 workers each"
pids=()
for t in "${targets[@]}"; do
    while [[ $(jobs -rp | wc -l) -ge $PARALLEL ]]; do wait -n; done
    echo "-- $t ($(date -u +%H:%M:%S))"
    run_target "$t" &
    pids+=($!)
done
wait

echo
echo "== results"
failed=0
for t in "${targets[@]}"; do
    if [[ -f "$LOGS/$t.result" ]]; then
        cat "$LOGS/$t.result"
        grep -q FINDING "$LOGS/$t.result" && failed=1
    else
        echo "$t: no result"
        failed=1
    fi
done
exit $failed
