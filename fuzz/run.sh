#!/usr/bin/env bash
# Builds the sprite-sheet fuzzer into build/fuzz (clang, libFuzzer, address and
# undefined-behaviour sanitizers) and runs it for a bounded time from the committed seeds.
# Prints the executions and the coverage; exits non-zero on any finding (a crash, a
# sanitizer report, a leak, a failed check, a time-out or running out of memory), whose
# input is left in build/fuzz/findings/.
# usage: fuzz/run.sh SECONDS
set -euo pipefail
SECONDS_WANTED=${1:?usage: fuzz/run.sh SECONDS}
case "$SECONDS_WANTED" in *[!0-9]* | 0) echo "fuzz/run.sh: SECONDS must be a positive whole number" >&2; exit 2 ;; esac
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/fuzz

cmake -S "$ROOT/fuzz" -B "$BUILD" -DCMAKE_C_COMPILER="${FUZZ_CC:-clang-14}" \
    -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++-14}" >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target sheet_fuzzer >/dev/null

# New inputs go to build/fuzz/corpus, so repeated runs continue the search; the seeds stay.
mkdir -p "$BUILD/corpus" "$BUILD/findings"
rm -f "$BUILD"/findings/*
log=$BUILD/fuzz.log
# libpng takes an ancillary chunk's declared length (up to 2 GB) before reading it, whatever
# the file's size, so the memory limit sits above that: what it reports is something else.
set +e
started=$(date +%s)
(
    cd "$BUILD"
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        timeout -k 10 $((SECONDS_WANTED + 120)) ./sheet_fuzzer \
        -max_total_time="$SECONDS_WANTED" -timeout=10 -rss_limit_mb=3072 -malloc_limit_mb=3072 -max_len=16384 \
        -dict="$ROOT/fuzz/png.dict" -print_final_stats=1 -artifact_prefix="$BUILD/findings/" \
        corpus "$ROOT/fuzz/seeds"
) >"$log" 2>&1
status=$?
elapsed=$(($(date +%s) - started))
set -e

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
added=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)
rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9A-Za-z]*\).*/\1/p' <<<"$last")
echo "fuzz: ${runs:-?} executions in $elapsed s of $SECONDS_WANTED (${rate:-?}/s), coverage: ${cov:-?} edges, ${ft:-?} features," \
    "corpus ${corp:-?} (${added:-?} new), peak RSS ${rss:-?} MB"
reached=$(grep -m1 '^sheet_fuzzer reach: ' "$log" | sed 's/^sheet_fuzzer reach: //' || true)
echo "fuzz: ${reached:-no reach line}"
echo "fuzz: log in $log"
findings=$(find "$BUILD/findings" -type f | wc -l)
if [ "$status" != 0 ] || [ "$findings" != 0 ]; then
    echo "FAIL: the fuzzer stopped with status $status and $findings finding(s):"
    find "$BUILD/findings" -type f
    grep -E "FINDING|ERROR|SUMMARY|runtime error|Test unit written" "$log" | head -20 || true
    echo "--- end of the log:"
    tail -40 "$log"
    exit 1
fi
[ -n "$runs" ] && [ "$runs" -gt 0 ] || { echo "FAIL: no executions reported"; tail -20 "$log"; exit 1; }
echo "PASS: no findings"
