#!/usr/bin/env bash
# dots_render --angle: the turned pictures are exact, so the fast forms give the reference
# forms' bytes at every angle (rows 40 and below: the rows above hold timing text); angle 0
# is the still picture, and another angle is not.
# usage: angles.sh RENDER IMAGE_CHECK
set -u
RENDER=$1
CHECK=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cd "${SOURCE_DIR:?}"
for v in fixed float; do
    "$RENDER" --variant "$v" --ticks 2 --raw --output "$out/$v-still.png" || fail "$v: dots_render failed"
    "$RENDER" --variant "$v" --ticks 2 --raw --angle 0 --output "$out/$v-0.png" || fail "$v --angle 0 failed"
    "$CHECK" same "$out/$v-still.png" "$out/$v-0.png" 40 >/dev/null || fail "$v: --angle 0 is not the still picture"
    for a in 0.5 -1.25 3.14159 100.75 361.5; do
        "$RENDER" --variant "$v" --ticks 2 --raw --angle "$a" --output "$out/fast.png" || fail "$v --angle $a failed"
        DOTS_REFERENCE=1 "$RENDER" --variant "$v" --ticks 2 --raw --angle="$a" --output "$out/reference.png" ||
            fail "$v --angle=$a with DOTS_REFERENCE=1 failed"
        "$CHECK" same "$out/fast.png" "$out/reference.png" 40 ||
            fail "$v --angle $a: the fast forms differ from the reference forms"
        "$CHECK" differs "$out/fast.png" "$out/$v-still.png" 40 >/dev/null ||
            fail "$v --angle $a: the same picture as the still cloud (or one unreadable)"
    done
done
[ "$failures" = 0 ] && echo "PASS: dots_render --angle is exact at every angle tried, both variants"
exit "$failures"
