#!/usr/bin/env bash
# The window that fits, and the line that says what is measured: on a screen smaller than
# 1280 x 720 the window starts at the largest size of the picture's aspect that fits; a
# build's program runs from any directory (the sheet is beside it); the window can be
# resized, the picture scaled with its aspect kept, black around it; --hud adds one line
# at row 42 naming the program, number form, form set and the present time, and nothing
# else changes.
# usage: fit.sh PROGRAM RENDER VARIANT IMAGE_CHECK
. "$(dirname "$0")/lib.sh"
PROGRAM=$1
RENDER=$2
VARIANT=$3
CHECK=$4
(cd "$SOURCE_DIR" && "$RENDER" --variant "$VARIANT" --output "$WORK/still.png") || fail "dots_render failed"
in_use=$("$RENDER" --version | sed -n 's/.*in use: //p')
form=$([ "$VARIANT" = fixed ] && echo "fixed point" || echo "floating point")

stop() {
    press_to_end Escape "$TITLE" 30
    [ "$STATUS" = 0 ] || fail "Escape: exit status $STATUS"
    for _ in $(seq 100); do "$XTOOL" find "$TITLE" 0.1 >/dev/null || break; done
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
}

start_x 1024x600x24
start_program "$PROGRAM"
wait_size 1024x576 "on a 1024 x 600 screen"
sleep 1
"$XTOOL" capture "$win" "$WORK/small.png" || fail "capture failed"
"$CHECK" nonblack "$WORK/small.png" 40 >/dev/null || fail "nothing drawn in the fitted window"
stop

start_x 1600x900x24
mkdir -p "$WORK/elsewhere"
start_program "$PROGRAM" "$WORK/elsewhere"
wait_size 1280x720 "at start on a 1600 x 900 screen, run from a directory without the sheet"
sleep 2
"$XTOOL" capture "$win" "$WORK/elsewhere.png" || fail "capture failed"
"$CHECK" same --colour "$WORK/elsewhere.png" "$WORK/still.png" 40 >/dev/null ||
    fail "run from elsewhere, the window differs from the still picture: $(tail -n3 "$WORK/stderr")"
xdotool windowsize "$win" 960 720
wait_size 960x720 "after a resize to 960 x 720"
sleep 1
"$XTOOL" capture "$win" "$WORK/resized.png" || fail "capture failed"
# 1280 x 720 scaled by 0.75 to 960 x 540, 90 rows from the top.
"$CHECK" black "$WORK/resized.png" 0 90 >/dev/null || fail "no black band above the resized picture"
"$CHECK" black "$WORK/resized.png" 630 720 >/dev/null || fail "no black band below the resized picture"
"$CHECK" nonblack "$WORK/resized.png" 90 >/dev/null || fail "no picture in the resized window"
stop

start_x 1600x900x24
(cd "$SOURCE_DIR" && exec "$PROGRAM" --hud >"$WORK/stdout" 2>"$WORK/stderr") &
PROG_PID=$!
wait_size 1280x720 "with --hud"
sleep 2
"$XTOOL" capture "$win" "$WORK/hud.png" || fail "capture failed"
hud=$("$CHECK" line "$WORK/hud.png" 42) || fail "the --hud line is not in the font: '$hud'"
name=$(basename "$PROGRAM" | tr _ ' ')
[[ $hud == "$name, $form, form set $in_use, "*", present "*" ms" ]] ||
    fail "the --hud line reads '$hud', not '$name, $form, form set $in_use, PROCESSOR, present T ms'"
"$CHECK" same --colour "$WORK/hud.png" "$WORK/still.png" 47 >/dev/null || fail "--hud changed the picture below its line"
"$CHECK" differs --colour "$WORK/hud.png" "$WORK/still.png" 40 >/dev/null || fail "--hud drew nothing at row 42"
stop
echo "PASS: $(basename "$PROGRAM") fits a small screen, runs from elsewhere, resizes with its aspect, --hud: '$hud'"
