#!/usr/bin/env bash
# The window: start line, title and size, Escape and close end with 0, other keys do not.
# usage: window.sh PROGRAM
. "$(dirname "$0")/lib.sh"
PROGRAM=$1
start_x

start_program "$PROGRAM"
# SDL may replace its first window when the renderer starts: look it up again until the
# size can be read.
size=""
for _ in $(seq 50); do
    win=$(find_window "Quenlow_v2019.01")
    size=$("$XTOOL" size "$win" 2>/dev/null) && break
    sleep 0.1
done
[ "$size" = "1280x720" ] || fail "window is '$size', not 1280x720"
sleep 1
for key in a space Return Left ctrl+c; do
    press "$key" "$win"
done
sleep 1
kill -0 "$PROG_PID" 2>/dev/null || fail "another key ended the program"
grep -qx "application started." "$WORK/stdout" || fail "no start line on standard output"
press_to_end Escape "Quenlow_v2019.01" 30
[ "$STATUS" = 0 ] || fail "Escape: exit status $STATUS"

# The first window may linger a moment after its process ends: wait until it is gone.
for _ in $(seq 100); do
    "$XTOOL" find "Quenlow_v2019.01" 0.1 >/dev/null || break
done
"$XTOOL" find "Quenlow_v2019.01" 0.1 >/dev/null && fail "the first window outlived its process"
start_program "$PROGRAM"
win=$(find_window "Quenlow_v2019.01")
sleep 1
for _ in 1 2 3; do
    "$XTOOL" close "$win"
    for _ in $(seq 100); do kill -0 "$PROG_PID" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$PROG_PID" 2>/dev/null || break
done
wait_exit 1
[ "$STATUS" = 0 ] || fail "close: exit status $STATUS"
echo "PASS: $PROGRAM window, keys and close"
