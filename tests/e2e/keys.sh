#!/usr/bin/env bash
# The window's extras: F12 saves the frame shown, opaque, as PROGRAM-DATE-TIME.png in the
# working directory and names it; F11 and Alt+Enter switch to the whole screen and back,
# the picture scaled with its aspect kept (on a 4:3 screen, black bands above and below);
# Escape still ends with 0.
# usage: keys.sh PROGRAM RENDER VARIANT IMAGE_CHECK
. "$(dirname "$0")/lib.sh"
PROGRAM=$1
RENDER=$2
VARIANT=$3
CHECK=$4
NAME=$(basename "$PROGRAM")
start_x 1600x1200x24
start_wm
mkdir -p "$WORK/run"
cp -r "$SOURCE_DIR/assets" "$WORK/run/"
(cd "$SOURCE_DIR" && "$RENDER" --variant "$VARIANT" --opaque --output "$WORK/render.png") || fail "dots_render failed"


start_program "$PROGRAM" "$WORK/run"
wait_size 1280x720 "at start"
sleep 1
press F12 "$win"
for _ in $(seq 100); do grep -q "^saved " "$WORK/stdout" && break; sleep 0.1; done
saved=$(sed -n 's/^saved //p' "$WORK/stdout" | head -n1)
[[ $saved =~ ^${NAME}-[0-9]{8}-[0-9]{6}(-[0-9]+)?\.png$ ]] || fail "F12 printed '$saved', not ${NAME}-DATE-TIME.png"
[ -f "$WORK/run/$saved" ] || fail "F12 named $saved but no such file is in the working directory"
"$CHECK" opaque "$WORK/run/$saved" >/dev/null || fail "the saved frame is not opaque"
"$CHECK" same "$WORK/run/$saved" "$WORK/render.png" 40 || fail "the saved frame differs from dots_render --opaque"

for toggle in F11 alt+Return; do
    press "$toggle" "$win"
    wait_size 1600x1200 "after $toggle"
    sleep 1
    "$XTOOL" capture "$win" "$WORK/full.png" || fail "capture failed"
    # 1280 x 720 scaled by 1.25 to 1600 x 900, 150 rows from the top.
    "$CHECK" black "$WORK/full.png" 0 150 >/dev/null || fail "no black band above the picture after $toggle"
    "$CHECK" black "$WORK/full.png" 1050 1200 >/dev/null || fail "no black band below the picture after $toggle"
    "$CHECK" nonblack "$WORK/full.png" 150 >/dev/null || fail "no picture on the whole screen after $toggle"
    press "$toggle" "$win"
    wait_size 1280x720 "after $toggle pressed again"
done
sleep 1
kill -0 "$PROG_PID" 2>/dev/null || fail "the program ended"
press_to_end Escape "$TITLE" 30
[ "$STATUS" = 0 ] || fail "Escape: exit status $STATUS"
echo "PASS: $NAME F12 saved $saved as shown; F11 and Alt+Enter switch the screen and back"
