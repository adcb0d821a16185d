#!/usr/bin/env bash
# The headless tools refuse bad arguments with a clear message and a non-zero status.
# usage: tool_args.sh DOTS_RENDER DOTS_BENCH
set -u
RENDER=$1
BENCH=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0

# expect_refusal MESSAGE COMMAND...: the command must fail and print MESSAGE on stderr.
expect_refusal() {
    local message=$1
    shift
    if "$@" >"$out/stdout" 2>"$out/stderr"; then
        echo "FAIL: '$*' succeeded"
        failures=$((failures + 1))
    elif ! grep -qF -- "$message" "$out/stderr"; then
        echo "FAIL: '$*' did not say '$message':"
        cat "$out/stderr"
        failures=$((failures + 1))
    fi
}

cd "${SOURCE_DIR:?}"
expect_refusal "--variant is required" "$RENDER" --output "$out/x.png"
expect_refusal "unknown variant 'bogus'" "$RENDER" --variant bogus --output "$out/x.png"
expect_refusal "--output is required" "$RENDER" --variant fixed
expect_refusal "--ticks wants a whole number" "$RENDER" --variant fixed --ticks 0 --output "$out/x.png"
expect_refusal "--ticks wants a whole number" "$RENDER" --variant fixed --ticks 3x --output "$out/x.png"
expect_refusal "unknown argument '--frobnicate'" "$RENDER" --frobnicate
expect_refusal "--ticks needs a value" "$RENDER" --variant fixed --ticks
expect_refusal "cannot write $out/missing/x.png" "$RENDER" --variant fixed --output "$out/missing/x.png"
expect_refusal "unknown variant 'bogus'" "$BENCH" --variant bogus
expect_refusal "--ticks wants a whole number" "$BENCH" --ticks 0
expect_refusal "unknown argument 'extra'" "$BENCH" extra
expect_refusal "--warmup needs a value" "$BENCH" --warmup

"$RENDER" --help | grep -q "usage: dots_render" || { echo "FAIL: dots_render --help"; failures=$((failures + 1)); }
"$BENCH" --help | grep -q "usage: dots_bench" || { echo "FAIL: dots_bench --help"; failures=$((failures + 1)); }
"$RENDER" --variant float --output "$out/ok.png" && [ -s "$out/ok.png" ] || { echo "FAIL: a good dots_render run"; failures=$((failures + 1)); }
[ "$failures" = 0 ] && echo "PASS: both tools refuse bad arguments"
exit "$failures"
