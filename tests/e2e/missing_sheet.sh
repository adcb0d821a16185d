#!/usr/bin/env bash
# Without a usable sheet: the "ERROR" box with the message, and status 1 after OK.
# usage: missing_sheet.sh PROGRAM CASE   (CASE: absent | garbage)
. "$(dirname "$0")/lib.sh"
PROGRAM=$1
CASE=$2
start_x
# A copy of the program, away from the sheet the build puts beside it.
mkdir -p "$WORK/run/assets" "$WORK/bin"
cp "$PROGRAM" "$WORK/bin/"
PROGRAM=$WORK/bin/$(basename "$PROGRAM")
case "$CASE" in
    absent) expected="File not found: assets/dot.png" ;;
    garbage)
        printf 'this is not an image' >"$WORK/run/assets/dot.png"
        expected="Cannot decode image: assets/dot.png" ;;
    *) fail "unknown case $CASE" ;;
esac
start_program "$PROGRAM" "$WORK/run"
box=$(find_window "ERROR")
sleep 0.5
kill -0 "$PROG_PID" 2>/dev/null || fail "the program ended before the box was answered"
grep -qxF "$expected" "$WORK/stderr" || fail "expected '$expected' on standard error"
press_to_end Return "ERROR" 30
[ "$STATUS" = 1 ] || fail "exit status $STATUS after the box, not 1"
echo "PASS: $PROGRAM $CASE sheet: box shown, '$expected', status 1"
