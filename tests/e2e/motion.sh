#!/usr/bin/env bash
# The programs' flags under a window: --spin turns the cloud (two frames a second apart
# differ below the statistics rows), --spin 0 and --no-vsync keep dots_render's still
# picture; Escape ends each with 0.
# usage: motion.sh PROGRAM RENDER VARIANT IMAGE_CHECK
. "$(dirname "$0")/lib.sh"
PROGRAM=$1
RENDER=$2
VARIANT=$3
CHECK=$4
start_x
(cd "$SOURCE_DIR" && "$RENDER" --variant "$VARIANT" --output "$WORK/render.png") || fail "dots_render failed"

# run_with FLAGS...: starts the program with the flags and captures its window twice, a
# second apart, into $WORK/a.png and $WORK/b.png.
run_with() {
    (cd "$SOURCE_DIR" && exec "$PROGRAM" "$@" >"$WORK/stdout" 2>"$WORK/stderr") &
    PROG_PID=$!
    find_window "$TITLE" >/dev/null
    sleep 2
    win=$(find_window "$TITLE")  # SDL may have replaced its first window
    "$XTOOL" capture "$win" "$WORK/a.png" || fail "$*: capture failed"
    sleep 1
    "$XTOOL" capture "$win" "$WORK/b.png" || fail "$*: capture failed"
    press_to_end Escape "$TITLE" 30
    [ "$STATUS" = 0 ] || fail "$*: Escape gave status $STATUS"
    grep -qx "application started." "$WORK/stdout" || fail "$*: no start line"
}

for flags in "--spin" "--spin=0.5" "--spin 2"; do
    # shellcheck disable=SC2086
    run_with $flags
    "$CHECK" differs --colour "$WORK/a.png" "$WORK/b.png" 40 >/dev/null || fail "$flags: the cloud did not turn in a second"
    "$CHECK" nonblack "$WORK/b.png" 40 >/dev/null || fail "$flags: the window is black"
done
for flags in "--spin 0" "--no-vsync"; do
    # shellcheck disable=SC2086
    run_with $flags
    for shot in a b; do
        "$CHECK" same --colour "$WORK/$shot.png" "$WORK/render.png" 40 >/dev/null ||
            fail "$flags: the window differs from dots_render's still picture"
    done
done
echo "PASS: $(basename "$PROGRAM") turns with --spin, stays still with --spin 0, runs with --no-vsync"
