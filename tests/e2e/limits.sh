#!/usr/bin/env bash
# The programs under a hostile hand's resource limits:
#  - a 64 KiB stack (ulimit -s 64): dots_render draws the frame it draws without the limit,
#    the program runs and Escape ends it with 0;
#  - an address space too small for the graphics driver (ulimit -v): the program ends
#    first, with status 1 and a message naming the limit, where the driver would crash;
#    a limit above what it names lets the program run;
#  - few file descriptors (ulimit -n 4 to 12): whatever fails says so ("Too many open
#    files"), never "No display found" or "File not found" with both there.
# usage: limits.sh PROGRAM RENDER VARIANT IMAGE_CHECK
. "$(dirname "$0")/lib.sh"
PROGRAM=$1
RENDER=$2
VARIANT=$3
CHECK=$4
NAME=$(basename "$PROGRAM")
start_x

# run_limited LIMIT...: starts the program from the source tree under the ulimit options,
# with no descriptor but the standard three (ctest and this script hold others).
run_limited() {
    (
        cd "$SOURCE_DIR" && exec >"$WORK/stdout" 2>"$WORK/stderr" </dev/null
        for fd in $(ls /proc/$BASHPID/fd); do
            [ "$fd" -gt 2 ] && eval "exec $fd>&-"
        done
        ulimit "$@" && exec "$PROGRAM"
    ) &
    PROG_PID=$!
}

# outcome: waits for the program to end, show the "ERROR" box (answered with Return) or run
# for 2 s with its window (ended with Escape); sets OUTCOME (ended, box or ran) and STATUS.
outcome() {
    local since=""
    for _ in $(seq 300); do
        if ! kill -0 "$PROG_PID" 2>/dev/null; then
            wait_exit 1
            OUTCOME=ended
            return 0
        fi
        if "$XTOOL" find ERROR 0.1 >/dev/null 2>>"$WORK/xtool.log"; then
            press_to_end Return ERROR 30
            OUTCOME=box
            return 0
        fi
        if "$XTOOL" find "$TITLE" 0.1 >/dev/null 2>>"$WORK/xtool.log"; then
            since=${since:-$SECONDS}
            if [ $((SECONDS - since)) -ge 2 ]; then
                press_to_end Escape "$TITLE" 30
                OUTCOME=ran
                return 0
            fi
        fi
        sleep 0.1
    done
    fail "neither ended, nor showed a box, nor ran within 30 s"
}

not_by_signal() { [ "$STATUS" -le 128 ] || fail "$1: killed by signal $((STATUS - 128))"; }

# A 64 KiB stack.
(cd "$SOURCE_DIR" && "$RENDER" --variant "$VARIANT" --output "$WORK/plain.png") || fail "dots_render failed"
(cd "$SOURCE_DIR" && ulimit -s 64 && exec "$RENDER" --variant "$VARIANT" --output "$WORK/small.png") ||
    fail "dots_render under ulimit -s 64 ended with status $?"
"$CHECK" same "$WORK/small.png" "$WORK/plain.png" 40 >/dev/null ||
    fail "dots_render under ulimit -s 64 drew another picture"
run_limited -s 64
outcome
[ "$OUTCOME" = ran ] && [ "$STATUS" = 0 ] ||
    fail "under ulimit -s 64 the program $OUTCOME with status $STATUS: $(head -c 300 "$WORK/stderr")"
echo "ulimit -s 64: dots_render's picture unchanged, $NAME ran, Escape -> 0"

# The address space. The sanitizer's shadow memory cannot live under such a limit at all.
if ldd "$PROGRAM" | grep -q libasan; then
    echo "ulimit -v: SKIPPED in the sanitizer build (its shadow memory needs terabytes of address space)"
else
    run_limited -v 300000
    outcome
    not_by_signal "ulimit -v 300000"
    [ "$STATUS" = 1 ] || fail "ulimit -v 300000: status $STATUS, not 1"
    grep -q "^The address-space limit (ulimit -v) is 292 MB, less than the [0-9]* MB" "$WORK/stderr" ||
        fail "ulimit -v 300000: said '$(head -n1 "$WORK/stderr")'"
    need=$(sed -n 's/.*less than the \([0-9]*\) MB.*/\1/p' "$WORK/stderr")
    # Just under what it names, and well above it.
    run_limited -v $(((need - 20) * 1024))
    outcome
    not_by_signal "ulimit -v $(((need - 20) * 1024))"
    [ "$STATUS" = 1 ] && grep -q "^The address-space limit (ulimit -v) is $((need - 20)) MB" "$WORK/stderr" ||
        fail "ulimit -v $(((need - 20) * 1024)): status $STATUS, '$(head -n1 "$WORK/stderr")'"
    run_limited -v $(((need + 400) * 1024))
    outcome
    [ "$OUTCOME" = ran ] && [ "$STATUS" = 0 ] ||
        fail "ulimit -v $(((need + 400) * 1024)): $OUTCOME, status $STATUS: $(head -c 300 "$WORK/stderr")"
    echo "ulimit -v: refused below $need MB with the limit named, ran at $((need + 400)) MB"
fi

# Few descriptors: the display and the sheet are both there, whatever is short says so.
said=""
for n in $(seq 4 12); do
    run_limited -n "$n"
    outcome
    not_by_signal "ulimit -n $n"
    if grep -qE "No display found|File not found" "$WORK/stderr"; then
        fail "ulimit -n $n: said '$(grep -m1 -E "No display found|File not found" "$WORK/stderr")'"
    fi
    if [ "$OUTCOME" != ran ]; then
        [ "$STATUS" = 1 ] || fail "ulimit -n $n: $OUTCOME with status $STATUS"
        grep -q "Too many open files" "$WORK/stderr" ||
            fail "ulimit -n $n: $OUTCOME without the reason: $(head -c 300 "$WORK/stderr")"
        said="$said $n"
    fi
done
[ -n "$said" ] || fail "no descriptor limit from 4 to 12 stopped the program: the sweep tested nothing"
echo "ulimit -n: 'Too many open files' at$said, ran above"
echo "PASS: $NAME under small stack, address-space and descriptor limits"
