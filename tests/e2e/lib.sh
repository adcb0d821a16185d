# Shared helpers for the end-to-end tests: a private X server and the program under test.
# Every process started here is ended by its id.

set -u
XTOOL=${XTOOL:?}
SOURCE_DIR=${SOURCE_DIR:?}
XVFB_PID=""
PROG_PID=""
WM_PID=""
WORK=$(mktemp -d)
# The title of both programs' windows.
TITLE="Quenlow_v2019.01"

cleanup() {
    [ -n "$PROG_PID" ] && kill "$PROG_PID" 2>/dev/null
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; [ -f "$WORK/stderr" ] && { echo "--- program stderr:"; tail -20 "$WORK/stderr"; }; exit 1; }

# start_x [SCREEN]: a private X server, 1600x900x24 unless SCREEN says otherwise.
start_x() {
    exec 5>"$WORK/display"
    Xvfb -displayfd 5 -screen 0 "${1:-1600x900x24}" -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$WORK/display" ] && break
        sleep 0.1
    done
    [ -s "$WORK/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$WORK/display")"
}

# start_wm: a window manager on the private server, for what only one does (fullscreen).
start_wm() {
    command -v openbox >/dev/null || fail "openbox is not installed (./dots test installs it)"
    openbox --sm-disable >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    sleep 1
    kill -0 "$WM_PID" 2>/dev/null || fail "openbox did not start: $(cat "$WORK/wm.log")"
}

# start_program PROGRAM [WORKING_DIR]: runs it with stdout and stderr captured.
start_program() {
    local dir=${2:-$SOURCE_DIR}
    (cd "$dir" && exec "$1" >"$WORK/stdout" 2>"$WORK/stderr") &
    PROG_PID=$!
}

# wait_exit SECONDS: waits for the program to end and sets STATUS; fails on a time-out.
wait_exit() {
    for _ in $(seq $(($1 * 10))); do
        if ! kill -0 "$PROG_PID" 2>/dev/null; then
            wait "$PROG_PID"
            STATUS=$?
            PROG_PID=""
            return 0
        fi
        sleep 0.1
    done
    fail "program still running after $1 s"
}

find_window() { "$XTOOL" find "$1" "${2:-20}" || fail "no window titled '$1'"; }

# wait_size SIZE WHEN: waits up to 20 s for the program's window to have that size; sets
# win, looked up anew each time (SDL may replace its window).
wait_size() {
    local size=""
    for _ in $(seq 100); do
        win=$("$XTOOL" find "$TITLE" 2) && size=$("$XTOOL" size "$win" 2>/dev/null) && [ "$size" = "$1" ] &&
            return 0
        sleep 0.2
    done
    fail "window is '$size', not $1, $2"
}

# press KEY WINDOW: focuses the window and types the key through XTEST.
press() {
    xdotool windowfocus --sync "$2" 2>/dev/null || xdotool windowfocus "$2"
    xdotool key "$1"
}

# press_to_end KEY TITLE SECONDS: presses the key in the window of that title and waits for
# the program to end. On a loaded machine a key can arrive before the window has the focus,
# or the window can be replaced just after it was found, so the window is looked up again
# and the key pressed again (at most three times) before the wait counts as a failure;
# sets STATUS.
press_to_end() {
    local tries win
    for tries in 1 2 3; do
        win=$("$XTOOL" find "$2" 5) && press "$1" "$win" 2>/dev/null
        for _ in $(seq $(($3 * 10 / 3))); do
            kill -0 "$PROG_PID" 2>/dev/null || { wait_exit 1; return 0; }
            sleep 0.1
        done
    done
    fail "program still running $3 s after pressing $1 three times"
}
