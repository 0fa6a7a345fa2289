#!/usr/bin/env bash
# Runs a Windows program under Wine: the emulator of the cross build (ctest and test discovery).
#   scripts/wine-run.sh program.exe [args...]
# The output goes through files, not pipes: the first Wine program of a session starts Wine's
# services, which inherit its stdout and stderr and live on, so a pipe to ctest would never reach
# end of file. The CR of Wine's CR LF line ends is dropped so that logs read as the Linux ones;
# the program's exit code is returned.
# KORVEL_WINE_TIMEOUT (seconds): stop the program after that long, print what it wrote so far and
# return 124. scripts/test.sh sets it below ctest's own timeout, which kills without a word.
# scripts/test.sh prepares the prefix, a persistent wineserver and a display beforehand.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
tmp=${KORVEL_WINE_TMPDIR:-${TMPDIR:-/tmp}}
out=$(mktemp "$tmp/korvel-wine-out.XXXXXX") || exit 1
err=$(mktemp "$tmp/korvel-wine-err.XXXXXX") || exit 1
trap 'rm -f "$out" "$err"' EXIT
run_once() {
    if [[ -n "${KORVEL_WINE_TIMEOUT:-}" ]]; then
        timeout -k 5 "$KORVEL_WINE_TIMEOUT" wine "$@" </dev/null >"$out" 2>"$err"
    else
        wine "$@" </dev/null >"$out" 2>"$err"
    fi
}
run_once "$@"
rc=$?
# Wine 8.0 sometimes dies of a signal in its own signal handling while ending a process (a helper
# thread of the process is torn down inside a server call: the core shows pthread_getspecific under
# NtCurrentTeb in ntdll.so); it hit about one test program run in a thousand on a loaded machine.
# A fault in the program never ends Wine that way: Wine catches it, winedbg prints the backtrace and
# the exit code is the exception's. So a death by a Unix signal (exit 129-159; not the timeout's
# SIGKILL, 137) gets one more run, said on stderr.
if [[ $rc -gt 128 && $rc -lt 160 && $rc -ne 137 ]]; then
    echo "wine-run.sh: Wine itself died of a signal (exit $rc); running $1 once more. First output:" >&2
    tr -d '\r' <"$out" | tail -n 5 >&2
    run_once "$@"
    rc=$?
fi
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
if [[ -n "${KORVEL_WINE_TIMEOUT:-}" && ( $rc -eq 124 || $rc -eq 137 ) ]]; then
    echo "wine-run.sh: $1 stopped after ${KORVEL_WINE_TIMEOUT} s" >&2
fi
exit $rc
