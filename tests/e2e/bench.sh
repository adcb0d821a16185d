#!/usr/bin/env bash
# dots_bench's results: one JSON layout for one set and for all (the older keys where they
# were, every set's record under "sets", the context), labelled tables with the pixel
# rates and, for all, each set's speed-up on the reference; --compare of two real runs
# gives each stage's medians and ratio and says the frames agree; a missing, malformed or
# older file is an error naming it; --chart writes an SVG that parses and names every set.
# usage: bench.sh DOTS_BENCH
set -u
BENCH=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "${SOURCE_DIR:?}"
read -r -a sets <<<"$("$BENCH" --version | sed -n 's/^form sets run here: \(.*\); in use: .*/\1/p')"
quick=(--ticks 3 --warmup 1)

"$BENCH" "${quick[@]}" --paths all --json >"$out/all.json" || fail "--paths all --json failed"
"$BENCH" "${quick[@]}" --paths "${sets[-1]}" --json >"$out/last.json" || fail "--paths ${sets[-1]} --json failed"
"$BENCH" "${quick[@]}" --paths "${sets[0]}" --spin --json >"$out/first.json" || fail "--paths ${sets[0]} failed"
python3 - "$out" "${sets[@]}" <<'PY' || fail "the JSON layout"
import json, sys
out, sets = sys.argv[1], sys.argv[2:]
context = ("format", "cpu", "cpu_model", "paths", "set", "version", "commit", "compiler", "build_type", "flags",
           "cores", "os", "date", "ticks", "warmup", "spin")
stages = ("transform", "sort", "clear", "sprites", "points", "text", "tick")
def record(r, where):
    for v in ("fixed", "float"):
        for s in stages:
            cell = r[v]["stages_ms"][s]
            assert 0 <= cell["min"] <= cell["median"] <= cell["max"], (where, v, s, cell)
        for key in ("ticks", "ticks_per_second", "sprite_pixels_per_second", "points_per_second"):
            assert r[v][key] > 0, (where, v, key)
        assert r[v]["digest"].startswith("0x") and len(r[v]["digest"]) == 18, (where, v)
for name, paths, named in (("all", "all", sets), ("last", sets[-1], [sets[-1]]), ("first", sets[0], [sets[0]])):
    j = json.load(open(f"{out}/{name}.json"))
    missing = [k for k in context if k not in j]
    assert not missing, (name, missing)
    assert j["format"] == "dots_bench 2" and j["paths"] == paths and j["ticks"] == 3 and j["warmup"] == 1, name
    assert list(j["sets"]) == named, (name, list(j["sets"]))
    assert j["set"] == named[-1] and j["variants"] == j["sets"][j["set"]]["variants"], name
    for s in named:
        record(j["sets"][s]["variants"], f"{name}/{s}")
    assert j["spin"] == (name == "first"), name
a, l = json.load(open(f"{out}/all.json")), json.load(open(f"{out}/last.json"))
# Every set draws the same still frame.
digests = {j["sets"][s]["variants"][v]["digest"] for j in (a, l) for s in j["sets"] for v in ("fixed", "float")}
assert len(digests) == 2, digests
PY

"$BENCH" "${quick[@]}" --paths "${sets[-1]}" >"$out/one.txt" || fail "the table failed"
grep -qE "^ms per stage +\| dots_fixed +median +min +max \| dots_float +median +min +max$" "$out/one.txt" ||
    fail "the table does not say which column is which: $(sed -n 4p "$out/one.txt")"
for label in "sprite pixels/s" "points/s" "ticks/s" "frame digest"; do
    grep -q "^$label " "$out/one.txt" || fail "the table has no '$label' row"
done
"$BENCH" "${quick[@]}" --paths all --variant fixed --chart "$out/run.svg" >"$out/all.txt" || fail "--paths all failed"
grep -q "median .* min .* max .*x reference" "$out/all.txt" || fail "--paths all does not label its columns"
if [ "${#sets[@]}" -gt 1 ]; then
    grep -qE "^  ${sets[-1]} .* [0-9.]+ x$" "$out/all.txt" || fail "--paths all gives ${sets[-1]} no speed-up"
fi

# Two real runs compared: each stage's medians and their ratio, and the frames agree.
"$BENCH" --compare "$out/last.json" "$out/all.json" >"$out/compare.txt" || fail "--compare failed"
for v in fixed float; do
    grep -q "^dots_$v, ${sets[-1]}: median ms  *A  *B  *B / A$" "$out/compare.txt" ||
        fail "--compare has no dots_$v table for ${sets[-1]}: $(head -n 8 "$out/compare.txt")"
done
[ "$(grep -cE "^  (transform|sort|clear|sprites|points|text|tick|ticks/s) +[0-9.]+ +[0-9.]+ +[0-9.]+$" "$out/compare.txt")" = 16 ] ||
    fail "--compare does not give every stage's medians and ratio"
[ "$(grep -c "frame digest: the same picture" "$out/compare.txt")" = 2 ] || fail "--compare does not say the frames agree"
"$BENCH" --compare "$out/last.json" "$out/first.json" >"$out/compare2.txt" || fail "--compare of two sets failed"
grep -q "^dots_fixed, ${sets[-1]} (A) against ${sets[0]} (B)" "$out/compare2.txt" || fail "two sets are not named"
grep -q "^note: one result turns the cloud" "$out/compare2.txt" || fail "--compare does not note the spin"
grep -q "DIFFERENT pictures" "$out/compare2.txt" || fail "a still and a turned frame are not said to differ"

# compare_refuses MESSAGE FILE: status 1 and "dots_bench: FILE: ...MESSAGE...".
compare_refuses() {
    local status=0
    "$BENCH" --compare "$2" "$out/last.json" >/dev/null 2>"$out/stderr" || status=$?
    [ "$status" = 1 ] || fail "--compare with $2: status $status, not 1"
    grep -qF "dots_bench: $2: $1" "$out/stderr" || fail "--compare with $2 said: $(cat "$out/stderr")"
}
compare_refuses "cannot read it: No such file or directory" "$out/none.json"
head -c 200 "$out/last.json" >"$out/cut.json"
compare_refuses "not JSON (line " "$out/cut.json"
echo '{"cpu": "AMD EPYC", "paths": "avx2", "variants": {"fixed": {}}}' >"$out/older.json"
compare_refuses "written by an older dots_bench" "$out/older.json"
echo '{"format": "dots_bench 9", "sets": {}}' >"$out/newer.json"
compare_refuses 'a result of the layout "dots_bench 9"' "$out/newer.json"
echo '[1, 2]' >"$out/other.json"
compare_refuses "not a dots_bench result" "$out/other.json"

"$BENCH" --chart "$out/saved.svg" --input "$out/all.json" || fail "--chart --input failed"
python3 - "$out" "${sets[@]}" <<'PY' || fail "the charts"
import sys, xml.etree.ElementTree as ET
out, sets = sys.argv[1], sys.argv[2:]
for name, programs in (("saved", ("dots_fixed", "dots_float")), ("run", ("dots_fixed",))):
    root = ET.parse(f"{out}/{name}.svg").getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
    texts = [t.text for t in root.iter("{http://www.w3.org/2000/svg}text")]
    for s in sets:
        assert s in texts, (name, s)
    for p in programs:
        assert p in texts, (name, p)
    bars = [r for r in root.iter("{http://www.w3.org/2000/svg}rect") if r.find("{http://www.w3.org/2000/svg}title") is not None]
    assert len(bars) == 6 * len(sets) * len(programs), (name, len(bars))
PY
[ "$failures" = 0 ] && echo "PASS: dots_bench's layout, tables, --compare and --chart (${sets[*]})"
exit "$failures"
