#!/usr/bin/env bash
# The "ERROR" box dies with its program: killed (SIGKILL) while the box waits, the program
# takes the box and its window with it at once, rather than leaving them on screen until
# someone presses OK.
# usage: box_dies.sh PROGRAM
. "$(dirname "$0")/lib.sh"
PROGRAM=$1
start_x
# A sheet that cannot be decoded, in the first place the program looks.
mkdir -p "$WORK/run/assets"
printf 'this is not an image' >"$WORK/run/assets/dot.png"
start_program "$PROGRAM" "$WORK/run"
find_window ERROR >/dev/null
sleep 0.5
kill -0 "$PROG_PID" 2>/dev/null || fail "the program ended before the box was answered"
# The box is shown by a process of the program's own; it is ended here only if it outlives
# the program, by its id.
box_pids=$(pgrep -P "$PROG_PID")
[ -n "$box_pids" ] || echo "note: the box is shown by the program itself, not a child"
trap 'for p in $box_pids; do kill -9 "$p" 2>/dev/null; done; cleanup' EXIT
kill -9 "$PROG_PID"
wait_exit 5
[ "$STATUS" = 137 ] || fail "the program ended with status $STATUS, not by the SIGKILL"
gone=""
for _ in $(seq 50); do
    alive=""
    for p in $box_pids; do kill -0 "$p" 2>/dev/null && alive="$alive $p"; done
    if [ -z "$alive" ] && ! "$XTOOL" find ERROR 0.1 >/dev/null 2>&1 && ! "$XTOOL" find "$TITLE" 0.1 >/dev/null 2>&1; then
        gone=yes
        break
    fi
    sleep 0.1
done
[ -n "$gone" ] || fail "5 s after the program was killed:${alive:+ its box process$alive lives,}$("$XTOOL" find ERROR 0.1 >/dev/null 2>&1 && echo " the box is on screen,")$("$XTOOL" find "$TITLE" 0.1 >/dev/null 2>&1 && echo " its window is on screen")"
echo "PASS: $(basename "$PROGRAM") killed under its box: box and window gone"
