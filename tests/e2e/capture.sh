#!/usr/bin/env bash
# The window shows exactly the buffer: a capture equals dots_render's image below the
# statistics rows, and the statistics rows hold lit text.
# usage: capture.sh PROGRAM RENDER VARIANT
. "$(dirname "$0")/lib.sh"
PROGRAM=$1
RENDER=$2
VARIANT=$3
start_x
(cd "$SOURCE_DIR" && "$RENDER" --variant "$VARIANT" --output "$WORK/render.png") || fail "dots_render failed"
start_program "$PROGRAM"
win=$(find_window "Quenlow_v2019.01")
sleep 3
win=$(find_window "Quenlow_v2019.01")  # SDL may have replaced its first window
"$XTOOL" capture "$win" "$WORK/window.png" || fail "capture failed"
"${IMAGE_CHECK:?}" same --colour "$WORK/window.png" "$WORK/render.png" 40 || {
    cp "$WORK/window.png" "$WORK/render.png" /tmp/ 2>/dev/null
    fail "window differs from dots_render (copies in /tmp/window.png, /tmp/render.png)"
}
"$IMAGE_CHECK" white "$WORK/window.png" 0 40 || fail "no lit text in the statistics rows"
press_to_end Escape "Quenlow_v2019.01" 30
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
echo "PASS: $PROGRAM window equals dots_render --variant $VARIANT below row 40"
