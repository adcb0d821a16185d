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

# The most tasks a dots_render recording shows while it runs with the flags given, into
# $most; 0 when it failed.
most_tasks() {
    "$RENDER" --variant float --frames 40 --output "$out/rec/" "$@" >/dev/null 2>"$out/tasks.err" &
    pid=$!
    local n
    most=0
    while kill -0 "$pid" 2>/dev/null; do
        n=$(ls "/proc/$pid/task" 2>/dev/null | wc -l)
        [ "$n" -gt "$most" ] && most=$n
        sleep 0.02
    done
    if ! wait "$pid"; then
        fail "dots_render --frames 40 $* failed: $(head -3 "$out/tasks.err")"
        most=0
    fi
    pid=
}
if [ -d /proc/self/task ]; then
    most_tasks
    [ "$most" = 1 ] || fail "dots_render with no flag ran $most tasks, not 1"
    most_tasks --threads 1
    [ "$most" = 1 ] || fail "dots_render --threads 1 ran $most tasks, not 1"
    # The thread sanitizer's runtime adds a thread of its own once the process makes one.
    want=4
    ldd "$RENDER" 2>/dev/null | grep -q libtsan && want=5
    most_tasks --threads 4
    [ "$most" = "$want" ] || fail "dots_render --threads 4 ran $most tasks, not $want"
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

# dots_bench --threads-scan: 1, 2, 4, ... below the processors, then all of them; per count
# both programs' stages, the speed-up over one thread and the efficiency; the chart of it.
if [ "$BENCH" != - ]; then
    if "$BENCH" --threads-scan --ticks 8 --warmup 1 --json --chart "$out/scan.svg" >"$out/scan.json" 2>"$out/err"; then
        python3 - "$out/scan.json" "$(nproc)" <<'PY' || fail "dots_bench --threads-scan --json: the record above"
import json, sys
r = json.load(open(sys.argv[1]))
cores = min(int(sys.argv[2]), 256)
counts = [e["threads"] for e in r["threads_scan"]]
want = []
n = 1
while n < cores:
    want.append(n)
    n *= 2
want.append(cores)
assert counts == want, f"counts {counts}, not {want}"
assert r["threads"] == cores, f"threads {r['threads']}"
for e in r["threads_scan"]:
    for v in ("fixed", "float"):
        tick = e["variants"][v]["stages_ms"]["tick"]["median"]
        one = r["threads_scan"][0]["variants"][v]["stages_ms"]["tick"]["median"]
        up = e["speedup"][v]
        assert tick > 0 and abs(up - one / tick) < 0.002 * up + 0.001, f"{v} at {e['threads']}: speed-up {up}, ticks {one} and {tick}"
        assert abs(e["efficiency"][v] - up / e["threads"]) < 0.002, f"{v} at {e['threads']}: efficiency"
        assert e["variants"][v]["digest"] == r["threads_scan"][0]["variants"][v]["digest"], f"{v} at {e['threads']}: another frame"
PY
        grep -q "<svg" "$out/scan.svg" || fail "dots_bench --threads-scan --chart wrote no chart"
        "$BENCH" --chart "$out/again.svg" --input "$out/scan.json" >/dev/null 2>&1 || fail "the scan's record not read back"
        # The record keeps three decimals, so the figures may differ in the last: the bars agree.
        bars() { grep -o '<title>[0-9]* threads\?:' "$1"; }
        [ -n "$(bars "$out/scan.svg")" ] && [ "$(bars "$out/scan.svg")" = "$(bars "$out/again.svg")" ] ||
            fail "the scan's chart from its record has other bars than the chart it drew"
    else
        fail "dots_bench --threads-scan failed: $(head -1 "$out/err")"
    fi
    "$BENCH" --threads-scan --threads 2 >/dev/null 2>"$out/err"
    [ $? = 2 ] || fail "dots_bench --threads-scan --threads 2 not refused"
fi

[ "$failures" = 0 ] &&
    echo "PASS: $compared thread counts give one thread's frame (sets: $sets); no thread without the flag; bad counts refused"
exit "$failures"
