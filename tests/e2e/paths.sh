#!/usr/bin/env bash
# DOTS_PATHS: each form set this processor runs draws the reference's frames in both
# programs; a name that is no set of this build ends the tool with one line that names it
# and the sets that run here, and status 2, before anything is done; DOTS_REFERENCE=1
# forces the reference whatever DOTS_PATHS says.
# usage: paths.sh DOTS_RENDER DOTS_BENCH DOTS_FIXED
set -u
RENDER=$1
BENCH=$2
PROGRAM=$3
CHECK=${IMAGE_CHECK:?}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "${SOURCE_DIR:?}"

# expect_bad NAME: dots_render refuses DOTS_PATHS=NAME with status 2 and one line.
expect_bad() {
    DOTS_PATHS=$1 "$RENDER" --variant fixed --ticks 1 --output "$out/bad.png" >"$out/stdout" 2>"$out/stderr"
    local status=$?
    [ "$status" = 2 ] || fail "DOTS_PATHS=$1: status $status, not 2"
    [ "$(wc -l <"$out/stderr")" = 1 ] || fail "DOTS_PATHS=$1: not one line on stderr: $(cat "$out/stderr")"
    grep -qF "dots_render: DOTS_PATHS=$1 " "$out/stderr" || fail "DOTS_PATHS=$1: the line does not name the tool and the value"
    grep -q "runs: reference" "$out/stderr" || fail "DOTS_PATHS=$1: the line does not list the sets"
    [ ! -e "$out/bad.png" ] || fail "DOTS_PATHS=$1: an image was written"
}
expect_bad bogus
expect_bad neon-x   # no such set on any processor
expect_bad AVX2     # names are exact
grep -q "is no form set of this build" "$out/stderr" || fail "an unknown name is not called one: $(cat "$out/stderr")"

# The windowed program refuses it before it prints or opens anything (no display is needed).
DISPLAY= WAYLAND_DISPLAY= DOTS_PATHS=bogus "$PROGRAM" >"$out/stdout" 2>"$out/stderr"
status=$?
[ "$status" = 2 ] || fail "dots_fixed with DOTS_PATHS=bogus: status $status, not 2: $(cat "$out/stderr")"
grep -q "^dots_fixed: DOTS_PATHS=bogus " "$out/stderr" || fail "dots_fixed does not name itself and the value"
[ ! -s "$out/stdout" ] || fail "dots_fixed with DOTS_PATHS=bogus printed: $(cat "$out/stdout")"

# The sets this processor runs, as the refusal lists them.
DOTS_PATHS=bogus "$RENDER" --variant fixed --output "$out/bad.png" 2>"$out/list"
read -r -a sets <<<"$(sed 's/.*runs: //; s/,//g' "$out/list")"
[ "${sets[0]:-}" = reference ] || fail "the list does not start with the reference: ${sets[*]:-}"
echo "sets this processor runs: ${sets[*]}"

for variant in fixed float; do
    DOTS_PATHS=reference "$RENDER" --variant "$variant" --ticks 2 --raw --output "$out/$variant-reference.png" ||
        fail "$variant: the reference render failed"
    for named in "${sets[-1]}" bogus; do
        DOTS_REFERENCE=1 DOTS_PATHS=$named "$RENDER" --variant "$variant" --ticks 2 \
            --output "$out/$variant-forced.png" || fail "$variant: DOTS_REFERENCE=1 DOTS_PATHS=$named render failed"
        "$CHECK" same --colour "$out/$variant-forced.png" "$out/$variant-reference.png" 40 >/dev/null ||
            fail "$variant: DOTS_REFERENCE=1 with DOTS_PATHS=$named differs from the reference"
        rm -f "$out/$variant-forced.png"
    done
    for set in "${sets[@]:1}"; do
        DOTS_PATHS=$set "$RENDER" --variant "$variant" --ticks 2 --raw --output "$out/$variant-$set.png" ||
            fail "$variant: DOTS_PATHS=$set render failed"
        "$CHECK" same --colour "$out/$variant-$set.png" "$out/$variant-reference.png" 40 >/dev/null ||
            fail "$variant: DOTS_PATHS=$set differs from the reference below row 40"
    done
done

# dots_bench names the set in use: the one asked for, or by default the fastest.
for set in "${sets[@]}"; do
    DOTS_PATHS=$set "$BENCH" --variant fixed --ticks 1 --warmup 1 | head -n 1 | grep -qF "paths: $set;" ||
        fail "dots_bench does not name DOTS_PATHS=$set"
done
"$BENCH" --variant fixed --ticks 1 --warmup 1 | head -n 1 | grep -qF "paths: ${sets[-1]};" ||
    fail "dots_bench's default is not the fastest set, ${sets[-1]}"
DOTS_PATHS=bogus "$BENCH" --ticks 1 >/dev/null 2>&1
[ $? = 2 ] || fail "dots_bench does not refuse DOTS_PATHS=bogus with status 2"
# --paths is the command line's choice and beats both variables.
DOTS_REFERENCE=1 DOTS_PATHS=bogus "$BENCH" --paths "${sets[-1]}" --variant fixed --ticks 1 --warmup 1 |
    head -n 1 | grep -qF "paths: ${sets[-1]};" || fail "dots_bench --paths ${sets[-1]} does not beat the variables"

[ "$failures" = 0 ] && echo "PASS: DOTS_PATHS picks each of ${sets[*]}, all equal below row 40; bad names refused"
exit "$failures"
