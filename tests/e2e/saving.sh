#!/usr/bin/env bash
# F12 among others and without a reader:
#  - eight programs in one directory, F12 pressed in each at once: eight files, eight
#    distinct "saved" lines, each naming one of them, no file replaced, nothing left beside;
#  - standard output a pipe whose reader has gone (PROGRAM | head -c1): F12 still writes
#    the file and the program runs on; Escape ends it with 0;
#  - the X server killed under a running program: it ends at once, not by a signal.
# usage: saving.sh PROGRAM IMAGE_CHECK
. "$(dirname "$0")/lib.sh"
PROGRAM=$1
CHECK=$2
NAME=$(basename "$PROGRAM")
COUNT=8
start_x 2600x1600x24
mkdir -p "$WORK/run"
cp -r "$SOURCE_DIR/assets" "$WORK/run/"

pids=()
stop_all() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; }
trap 'stop_all; cleanup' EXIT
for i in $(seq "$COUNT"); do
    (cd "$WORK/run" && exec "$PROGRAM" >"$WORK/stdout.$i" 2>"$WORK/stderr.$i") &
    pids+=($!)
done
windows=""
# Up to 90 s: eight sanitizer builds starting their software OpenGL beside other tests can
# take over 30 s on a loaded machine; a normal run is through in a few.
for _ in $(seq 300); do
    windows=$(xdotool search --name "^$TITLE\$" 2>/dev/null | sort -u)
    [ "$(echo "$windows" | grep -c .)" -ge "$COUNT" ] && break
    sleep 0.3
done
[ "$(echo "$windows" | grep -c .)" -ge "$COUNT" ] || fail "$(echo "$windows" | grep -c .) windows of $COUNT"
sleep 2
# Synthetic key events need no focus, so all eight arrive within a few milliseconds.
keys=()
for w in $windows; do
    xdotool key --window "$w" F12 &
    keys+=($!)
done
wait "${keys[@]}"
for _ in $(seq 150); do
    [ "$(cat "$WORK"/stdout.* | grep -c '^saved ')" -ge "$COUNT" ] && break
    sleep 0.2
done
for i in $(seq "$COUNT"); do
    kill -0 "${pids[$((i - 1))]}" 2>/dev/null || fail "program $i ended: $(head -c 200 "$WORK/stderr.$i")"
done
names=$(cat "$WORK"/stdout.* | sed -n 's/^saved //p' | sort)
[ "$(echo "$names" | grep -c .)" = "$COUNT" ] || fail "$(echo "$names" | grep -c .) 'saved' lines, not $COUNT"
[ "$(echo "$names" | sort -u | grep -c .)" = "$COUNT" ] || fail "programs named one file twice: $(echo "$names" | tr '\n' ' ')"
[ "$(cd "$WORK/run" && ls -A | grep -vx assets | sort)" = "$names" ] ||
    fail "the directory holds '$(cd "$WORK/run" && ls -A | tr '\n' ' ')', not the files named"
for file in $names; do
    [[ $file =~ ^${NAME}-[0-9]{8}-[0-9]{6}(-[0-9]+)?\.png$ ]] || fail "saved as '$file'"
    "$CHECK" opaque "$WORK/run/$file" >/dev/null || fail "$file is not a whole opaque frame"
done
for i in $(seq "$COUNT"); do
    PROG_PID=${pids[$((i - 1))]}
    kill "$PROG_PID"
    wait_exit 10
done
pids=()
echo "$COUNT programs, F12 at once: $COUNT files, $COUNT names"

# Standard output a pipe whose reader read one byte and went.
rm -f "$WORK"/run/*.png
mkfifo "$WORK/pipe"
head -c1 <"$WORK/pipe" >"$WORK/first" &
HEAD_PID=$!
(cd "$WORK/run" && exec "$PROGRAM" >"$WORK/pipe" 2>"$WORK/stderr") &
PROG_PID=$!
win=$(find_window "$TITLE")
wait "$HEAD_PID"
sleep 1
press F12 "$(find_window "$TITLE")"
for _ in $(seq 100); do ls "$WORK/run/"*.png >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
kill -0 "$PROG_PID" 2>/dev/null || { wait_exit 1; fail "F12 with the reader gone ended the program with status $STATUS"; }
saved=$(ls "$WORK/run/"*.png 2>/dev/null | head -n1)
[ -n "$saved" ] && "$CHECK" opaque "$saved" >/dev/null || fail "F12 with the reader gone saved no frame"
press_to_end Escape "$TITLE" 30
[ "$STATUS" = 0 ] || fail "Escape after the reader went: status $STATUS"
echo "F12 with the reader gone: $(basename "$saved") written, the program ran on, Escape -> 0"

# The X server killed under the program.
start_program "$PROGRAM" "$WORK/run"
find_window "$TITLE" >/dev/null
sleep 1
kill "$XVFB_PID"
XVFB_PID=""
wait_exit 10
[ "$STATUS" -le 128 ] || fail "the X server's end killed the program by signal $((STATUS - 128))"
echo "X server killed: the program ended with status $STATUS"
echo "PASS: $NAME saves among others and without a reader"
