#!/usr/bin/env bash
# --threads: every count gives the frame of one thread, byte for byte (the digest of rows
# 40 and below, alpha included), for both programs, still and turned, with every form set
# this processor runs and the reference; ticks after the first are cut by the last tick's
# loads, so each run draws three. No flag and --threads 1 make no thread (the tasks of a
# running dots_render counted in /proc), a count makes that many; bad counts are refused
# by all four programs.
# usage: threads.sh RENDER FIXED FLOAT BENCH|-
set -u
RENDER=$1
FIXED=$2
FLOAT=$3
BENCH=$4
out=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cd "${SOURCE_DIR:?}"

# The sets this processor runs, from --version: "form sets run here: reference sse2 ...; in use: ..."
sets=$("$RENDER" --version | sed -n 's/^form sets run here: \([^;]*\);.*/\1/p')
[ -n "$sets" ] || fail "dots_render --version names no form set"

# Whether this build has threads: WebAssembly's refuses any count above 1.
if ! "$RENDER" --variant fixed --threads 2 --digest >/dev/null 2>"$out/err"; then
    fail "--threads 2 refused: $(head -1 "$out/err")"
fi

digest() { # SET VARIANT THREADS [ANGLE]
    local set=$1 variant=$2 threads=$3
    shift 3
    if [ "$set" = reference ]; then
        DOTS_REFERENCE=1 "$RENDER" --variant "$variant" --ticks 3 --threads "$threads" "$@" --digest
    else
        DOTS_PATHS=$set "$RENDER" --variant "$variant" --ticks 3 --threads "$threads" "$@" --digest
    fi
}

compared=0
for set in $sets; do
    for variant in fixed float; do
        for angle in "" 0.8 -2.5 4.1; do
            args=()
            [ -n "$angle" ] && args=(--angle "$angle")
            what="$variant, $set, ${angle:-still}"
            one=$(digest "$set" "$variant" 1 "${args[@]}") || { fail "$what: --threads 1 failed"; continue; }
            case "$one" in 0x????????????????) ;; *) fail "$what: no digest from --threads 1 ('$one')"; continue ;; esac
            for threads in 2 3 7 16 all; do
                many=$(digest "$set" "$variant" "$threads" "${args[@]}") || { fail "$what: --threads $threads failed"; continue; }
                [ "$many" = "$one" ] || fail "$what: --threads $threads gives $many, one thread $one"
                compared=$((compared + 1))
            done
        done
    done
done

# The most tasks a dots_render recording shows while it runs with the flags given.
most_tasks() {
    "$RENDER" --variant float --frames 40 --output "$out/rec/" "$@" >/dev/null 2>&1 &
    pid=$!
    local most=0 n
    while kill -0 "$pid" 2>/dev/null; do
        n=$(ls "/proc/$pid/task" 2>/dev/null | wc -l)
        [ "$n" -gt "$most" ] && most=$n
        sleep 0.02
    done
    wait "$pid" || fail "dots_render --frames 40 $* failed"
    pid=
    echo "$most"
}
if [ -d /proc/self/task ]; then
    for flags in "" "--threads 1"; do
        # shellcheck disable=SC2086
        n=$(most_tasks $flags)
        [ "$n" = 1 ] || fail "dots_render ${flags:-with no flag} ran $n tasks, not 1"
    done
    n=$(most_tasks --threads 4)
    [ "$n" = 4 ] || fail "dots_render --threads 4 ran $n tasks, not 4"
fi

# Bad counts: one line naming the value, then the usage, status 2, nothing on standard output.
programs=("$RENDER" "$FIXED" "$FLOAT")
[ "$BENCH" != - ] && programs+=("$BENCH")
for program in "${programs[@]}"; do
    name=$(basename "$program")
    for bad in 0 257 -1 1.5 abc "" 4x; do
        "$program" --threads "$bad" >"$out/stdout" 2>"$out/stderr"
        status=$?
        [ "$status" = 2 ] || fail "$name --threads '$bad': status $status, not 2"
        [ -s "$out/stdout" ] && fail "$name --threads '$bad' wrote to standard output"
        head -1 "$out/stderr" | grep -qF "$name: --threads wants a whole number from 1 to 256, or all, not '$bad'" ||
            fail "$name --threads '$bad': $(head -1 "$out/stderr")"
        grep -q "^usage: " "$out/stderr" || fail "$name --threads '$bad': no usage"
    done
    "$program" --threads >"$out/stdout" 2>"$out/stderr"
    [ $? = 2 ] || fail "$name --threads with no value: not status 2"
done

[ "$failures" = 0 ] &&
    echo "PASS: $compared thread counts give one thread's frame (sets: $sets); no thread without the flag; bad counts refused"
exit "$failures"
