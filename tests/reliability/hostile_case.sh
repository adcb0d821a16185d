#!/usr/bin/env bash
# One hostile sheet against one program under its own Xvfb. The program must do what the
# table says and nothing else: no signal, no hang, no sanitizer report. Both runs are
# measured: "PEAK:" gives their peak resident memory in KiB and dots_render's processor
# time in seconds; a refusal by dots_render takes under a second of it.
#   run:      the window shows what dots_render draws with the same sheet, keeps doing so
#             for 2 s, and Escape ends it with status 0;
#   MESSAGE:  the "ERROR" box appears, MESSAGE is on standard error, Return gives status 1.
# usage: hostile_case.sh PROGRAM RENDER VARIANT CASE_DIR EXPECTED [AS_USER]
# AS_USER runs both programs as that user (for the unreadable sheet when we are root).
. "$(dirname "$0")/../e2e/lib.sh"
PROGRAM=$1
RENDER=$2
VARIANT=$3
CASE_DIR=$4
EXPECTED=$5
AS_USER=${6:-}
# The X helper is not under test: no leak checking for it in a sanitizer build.
xt() { ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$XTOOL" "$@"; }
CHECK_IMAGE=${IMAGE_CHECK:?}
# GNU time: peak resident memory and processor time of each run.
TIME=/usr/bin/time
[ -x "$TIME" ] || fail "GNU time is not installed (the package time; ./dots test installs it)"

as_user() {
    if [ -n "$AS_USER" ]; then
        exec setpriv --reuid="$AS_USER" --regid="$AS_USER" --clear-groups -- "$@"
    fi
    exec "$@"
}

# A windowed program leaves memory of SDL, its D-Bus connection and the GL driver to the
# process exit, so leak checking stays with the headless runs (dots_render here, the soak).
WINDOWED_ASAN="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# run_in DIR COMMAND...: starts the windowed program in DIR, output captured.
run_in() {
    local dir=$1
    shift
    (cd "$dir" && ASAN_OPTIONS=$WINDOWED_ASAN as_user "$@" >"$WORK/stdout" 2>"$WORK/stderr") &
    PROG_PID=$!
}

[ -n "$AS_USER" ] && chmod 1777 "$WORK"

sanitizer_clean() {
    ! grep -qE "Sanitizer|runtime error:" "$1"
}

ended_by_signal() {
    [ "$STATUS" -gt 128 ] && fail "killed by signal $((STATUS - 128))"
    return 0
}

# The headless program with the same sheet: the picture a run must show, or the message.
(cd "$CASE_DIR" && as_user "$TIME" -o "$WORK/render.time" -f "%M %U %S" "$RENDER" --variant "$VARIANT" \
    --output "$WORK/reference.png") >"$WORK/render.out" 2>"$WORK/render.err" &
RENDER_PID=$!
for _ in $(seq 1200); do kill -0 "$RENDER_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$RENDER_PID" 2>/dev/null && { kill "$RENDER_PID"; fail "dots_render still running after 120 s"; }
wait "$RENDER_PID"
RENDER_STATUS=$?
sanitizer_clean "$WORK/render.err" || { cat "$WORK/render.err"; fail "sanitizer report from dots_render"; }

# The window, looked up anew each time: SDL may replace its first window when the renderer
# starts, and a search or capture racing that replacement fails (X errors go to a log).
window() { xt find "$TITLE" "${1:-1}" 2>>"$WORK/xtool.log"; }
program_alive() {
    kill -0 "$PROG_PID" 2>/dev/null || { wait_exit 1; ended_by_signal; fail "ended with status $STATUS $1"; }
}

# measured FILE: the last line GNU time wrote (after any "Command exited ..." line).
measured() { tail -n1 "$1" 2>/dev/null; }
peak() {
    local render program
    render=$(measured "$WORK/render.time")
    program=$(measured "$WORK/program.time")
    echo "PEAK: ${render%% *} ${program%% *} $(echo "$render" | awk '{ printf "%.2f", $2 + $3 }')"
}

start_x
run_in "$CASE_DIR" "$TIME" -o "$WORK/program.time" -f "%M %U %S" "$PROGRAM"

if [ "$EXPECTED" = run ]; then
    [ "$RENDER_STATUS" = 0 ] || { cat "$WORK/render.err"; fail "dots_render ended with $RENDER_STATUS"; }
    matched=""
    seen=""
    for _ in $(seq 60); do
        if xt find ERROR 0.1 >/dev/null 2>>"$WORK/xtool.log"; then
            fail "unexpected ERROR box: $(head -c 300 "$WORK/stderr")"
        fi
        program_alive "before Escape"
        if win=$(window) && seen=yes && xt capture "$win" "$WORK/window.png" 2>>"$WORK/xtool.log" &&
            "$CHECK_IMAGE" same --colour "$WORK/window.png" "$WORK/reference.png" 40 >"$WORK/compare"; then
            matched=yes
            break
        fi
        sleep 0.5
    done
    [ -n "$seen" ] || fail "no window titled '$TITLE' within 30 s"
    [ -n "$matched" ] || fail "window never matched dots_render below row 40: $(cat "$WORK/compare" 2>/dev/null)"
    sleep 2
    program_alive "within 2 s"
    win=$(window 5) || fail "the window went away"
    xt capture "$win" "$WORK/later.png" || fail "capture failed"
    "$CHECK_IMAGE" same --colour "$WORK/later.png" "$WORK/reference.png" 40 >"$WORK/compare" ||
        fail "2 s later the window differs from dots_render: $(cat "$WORK/compare")"
    "$CHECK_IMAGE" nonblack "$WORK/later.png" 40 >/dev/null || fail "the window is black below row 40"
    press_to_end Escape "Quenlow_v2019.01" 30
    ended_by_signal
    [ "$STATUS" = 0 ] || fail "Escape: status $STATUS, not 0"
    sanitizer_clean "$WORK/stderr" || { cat "$WORK/stderr"; fail "sanitizer report"; }
    peak
    echo "OUTCOME: run: frames equal dots_render's, Escape -> 0"
else
    box=""
    for _ in $(seq 30); do
        box=$(xt find ERROR 1 2>>"$WORK/xtool.log") && break
        box=""
        program_alive "and no ERROR box"
    done
    [ -n "$box" ] || fail "no ERROR box within 30 s: the program runs"
    sleep 0.5
    kill -0 "$PROG_PID" 2>/dev/null || fail "the program ended before the box was answered"
    grep -qxF "$EXPECTED" "$WORK/stderr" || fail "said '$(head -n1 "$WORK/stderr")', not '$EXPECTED'"
    press_to_end Return "ERROR" 30
    ended_by_signal
    [ "$STATUS" = 1 ] || fail "status $STATUS after the box, not 1"
    sanitizer_clean "$WORK/stderr" || { cat "$WORK/stderr"; fail "sanitizer report"; }
    # The headless program ends the same way, without a box.
    [ "$RENDER_STATUS" = 1 ] || fail "dots_render ended with $RENDER_STATUS, not 1"
    grep -qxF "$EXPECTED" "$WORK/render.err" || fail "dots_render said '$(head -n1 "$WORK/render.err")', not '$EXPECTED'"
    peak
    awk '{ exit !($2 + $3 < 1.0) }' <<<"$(measured "$WORK/render.time")" ||
        fail "dots_render took $(peak | awk '{ print $4 }') s of processor time to refuse the sheet, not under 1"
    echo "OUTCOME: fatal: ERROR box, '$EXPECTED', Return -> 1"
fi
