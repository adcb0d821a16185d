#!/usr/bin/env bash
# Start-up without a GPU or a display: the renderer falls back to software with vsync and
# the program runs; a video driver that cannot start ends through fatalError with SDL's text.
# usage: startup.sh PROGRAM
. "$(dirname "$0")/lib.sh"
PROGRAM=$1
unset DISPLAY

# The dummy driver offers no accelerated renderer; SIGTERM arrives as a quit event.
SDL_VIDEODRIVER=dummy start_program "$PROGRAM"
sleep 2
kill -0 "$PROG_PID" 2>/dev/null || fail "the program ended without an accelerated renderer"
kill -TERM "$PROG_PID"
wait_exit 20
[ "$STATUS" = 0 ] || fail "status $STATUS after a quit under the dummy driver"
grep -qx "application started." "$WORK/stdout" || fail "no start line on standard output"

SDL_VIDEODRIVER=no-such-driver start_program "$PROGRAM"
wait_exit 20
[ "$STATUS" = 1 ] || fail "status $STATUS when video cannot start, not 1"
grep -q "^SDL_Init failed: ." "$WORK/stderr" || fail "no 'SDL_Init failed: <reason>' on standard error"
echo "PASS: $PROGRAM software fallback and video failure"
