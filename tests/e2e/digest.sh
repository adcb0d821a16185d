#!/usr/bin/env bash
# The frame digest: dots_render --digest prints one line, the digest of the frame as drawn
# (recomputed from the --raw PNG, alpha included; the opaque PNG is another picture), and
# nothing else; pictures that differ below the statistics rows have other digests; the
# still frame's digest is dots_bench's, in its table and its JSON.
# usage: digest.sh RENDER IMAGE_CHECK BENCH   (BENCH "-" where the build has none)
set -u
RENDER=$1
CHECK=$2
BENCH=${3#-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cd "${SOURCE_DIR:?}"
declare -A seen
for v in fixed float; do
    for a in 0 0.800104558 2.5; do
        d=$("$RENDER" --variant "$v" --angle "$a" --digest) || fail "$v --angle $a --digest failed"
        [[ $d =~ ^0x[0-9a-f]{16}$ ]] || fail "$v --angle $a: '$d' is not one line of 0x and 16 hexadecimal digits"
        [ -n "${seen[$d]:-}" ] && fail "$v --angle $a: the same digest as ${seen[$d]}"
        seen[$d]="$v --angle $a"
        raw=$("$RENDER" --variant "$v" --angle "$a" --raw --digest --output "$out/$v.png") ||
            fail "$v --angle $a --raw with --output failed"
        [ "$raw" = "$d" ] || fail "$v --angle $a: --digest with --raw --output printed '$raw', alone '$d'"
        [ "$("$CHECK" digest "$out/$v.png")" = "$d" ] || fail "$v --angle $a: the digest is not that of the frame written"
        opaque=$("$RENDER" --variant "$v" --angle "$a" --digest --output "$out/$v-opaque.png")
        [ "$opaque" = "$d" ] || fail "$v --angle $a: writing the opaque picture changed the digest"
        "$CHECK" digest "$out/$v-opaque.png" | grep -qx "$d" && fail "$v --angle $a: the opaque picture has the frame's digest"
    done
    # Two ticks draw the same picture below the statistics rows as one.
    [ "$("$RENDER" --variant "$v" --ticks 2 --digest)" = "$("$RENDER" --variant "$v" --digest)" ] ||
        fail "$v: the second tick's digest differs from the first's"
    if [ -n "$BENCH" ]; then
        still=$("$RENDER" --variant "$v" --digest)
        "$BENCH" --variant "$v" --ticks 3 --warmup 1 --json >"$out/bench.json" || fail "dots_bench --json failed"
        grep -q "\"digest\": \"$still\"" "$out/bench.json" || fail "$v: dots_bench's JSON has not the frame digest $still"
        "$BENCH" --variant "$v" --ticks 3 --warmup 1 | grep -E "^frame digest " | grep -qF "$still" ||
            fail "$v: dots_bench's table has not the frame digest $still"
    fi
done
ls "$out" | grep -qvE '^(fixed|float)(-opaque)?\.png$|^bench\.json$' && fail "a file besides the ones asked for: $(ls "$out")"
[ "$failures" = 0 ] && echo "PASS: dots_render --digest digests the frame it draws, dots_bench reports it"
exit "$failures"
