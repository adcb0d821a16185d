#!/usr/bin/env bash
# Start-up without a GPU or a display: asked for by name, the dummy and off-screen drivers
# run the program (the renderer falls back to software with vsync); found by SDL on its
# own for want of a display, they end it at once with a message and status 1; a video
# driver that cannot start ends it through fatalError with SDL's text.
# usage: startup.sh PROGRAM
. "$(dirname "$0")/lib.sh"
PROGRAM=$1
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER

# The dummy driver offers no accelerated renderer; SIGTERM arrives as a quit event.
SDL_VIDEODRIVER=dummy start_program "$PROGRAM"
sleep 2
kill -0 "$PROG_PID" 2>/dev/null || fail "the program ended without an accelerated renderer"
kill -TERM "$PROG_PID"
wait_exit 20
[ "$STATUS" = 0 ] || fail "status $STATUS after a quit under the dummy driver"
grep -qx "application started." "$WORK/stdout" || fail "no start line on standard output"

SDL_VIDEODRIVER=offscreen start_program "$PROGRAM"
sleep 2
kill -0 "$PROG_PID" 2>/dev/null || fail "the program ended under the off-screen driver it was asked for"
kill -TERM "$PROG_PID"
wait_exit 20
[ "$STATUS" = 0 ] || fail "status $STATUS after a quit under the off-screen driver"

start_program "$PROGRAM"
wait_exit 20
[ "$STATUS" = 1 ] || fail "status $STATUS without a display, not 1"
grep -q "^No display found: " "$WORK/stderr" || fail "no 'No display found: ...' on standard error"
grep -q "dots_render draws the same frames" "$WORK/stderr" || fail "the message does not point to dots_render"
grep -qx "application started." "$WORK/stdout" || fail "no start line on standard output"

SDL_VIDEODRIVER=no-such-driver start_program "$PROGRAM"
wait_exit 20
[ "$STATUS" = 1 ] || fail "status $STATUS when video cannot start, not 1"
grep -q "^SDL_Init failed: ." "$WORK/stderr" || fail "no 'SDL_Init failed: <reason>' on standard error"
echo "PASS: $PROGRAM software fallback, no display, and video failure"
