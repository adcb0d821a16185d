#!/usr/bin/env bash
# Every hostile sheet against one program, several cases at a time, each under its own
# Xvfb; prints a table of case, outcome, peak resident memory of dots_render and of the
# program and dots_render's processor time, and the largest peak. Fails if any case did
# not go as expected, or (in the release build; the sanitizers' shadow memory and
# quarantine make the sanitizer build's larger) if any run's peak reached 300 MB.
# usage: hostile_sheets.sh PROGRAM RENDER fixed|float GENERATOR [JOBS]
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM=$1
RENDER=$2
VARIANT=$3
GENERATOR=$4
# Several cases at a time, each with its own X server; no more than the processors.
cpus=$(nproc)
JOBS=${5:-$((cpus < 6 ? (cpus < 2 ? 2 : cpus) : 6))}
ROOT=$(mktemp -d)
trap 'chmod -R u+rwx "$ROOT" 2>/dev/null; rm -rf "$ROOT"' EXIT
# Other users may need to reach a case directory (see the unreadable sheet below).
chmod 755 "$ROOT"
mkdir "$ROOT/cases" "$ROOT/out"
"$GENERATOR" "$ROOT/cases" || { echo "FAIL: the case generator failed"; exit 1; }

case "$VARIANT" in
    fixed) column=2 ;;
    float) column=3 ;;
    *) echo "FAIL: unknown variant $VARIANT"; exit 2 ;;
esac

# Root reads any file, so the unreadable sheet is only meaningful for another user.
unreadable_user=""
unreadable_note=""
if [ "$(id -u)" = 0 ]; then
    if command -v setpriv >/dev/null && getent passwd nobody >/dev/null; then
        unreadable_user=$(id -u nobody)
        unreadable_note="run as user nobody (we are root)"
    else
        unreadable_note="SKIPPED: running as root and cannot switch to another user (no setpriv or no user nobody)"
    fi
fi

names=()
start=$(date +%s)
while IFS=$'\t' read -r -a fields; do
    name=${fields[0]}
    expected=${fields[$((column - 1))]}
    names+=("$name")
    user=""
    if [ "$name" = unreadable ] && [ "$(id -u)" = 0 ]; then
        if [ -z "$unreadable_user" ]; then
            echo "$unreadable_note" >"$ROOT/out/$name"
            echo skip >"$ROOT/out/$name.rc"
            continue
        fi
        user=$unreadable_user
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
    {
        bash "$HERE/hostile_case.sh" "$PROGRAM" "$RENDER" "$VARIANT" "$ROOT/cases/$name" "$expected" $user \
            >"$ROOT/out/$name" 2>&1
        echo $? >"$ROOT/out/$name.rc"
    } &
done <"$ROOT/cases/cases.tsv"
wait

LIMIT_KB=292968  # 300 MB
mib() { [ -n "${1:-}" ] && awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }' || echo -; }
failed=0
largest=0
largest_at=""
printf '\n%s with hostile sheets (%s build); peak resident memory in MiB, processor time of dots_render in s\n' \
    "$(basename "$PROGRAM")" "${DOTS_BUILD_NAME:-this}"
printf '%-20s %-6s %7s %7s %5s  %s\n' CASE RESULT RENDER PROGRAM CPU OUTCOME
for name in "${names[@]}"; do
    rc=$(cat "$ROOT/out/$name.rc" 2>/dev/null || echo missing)
    if [ "$rc" = skip ]; then
        printf '%-20s %-6s %7s %7s %5s  %s\n' "$name" skip - - - "$(cat "$ROOT/out/$name")"
        continue
    fi
    outcome=$(grep -m1 '^OUTCOME: ' "$ROOT/out/$name" | sed 's/^OUTCOME: //')
    read -r render_kb program_kb cpu <<<"$(grep -m1 '^PEAK: ' "$ROOT/out/$name" | sed 's/^PEAK: //')"
    over=""
    for kb in ${render_kb:-} ${program_kb:-}; do
        if [ "$kb" -gt "$largest" ]; then
            largest=$kb
            largest_at=$name
        fi
        [ "$kb" -ge "$LIMIT_KB" ] && over=yes
    done
    if [ "$rc" = 0 ] && [ -n "$outcome" ] && { [ -z "$over" ] || [ "${DOTS_BUILD_NAME:-}" != release ]; }; then
        note=""
        [ "$name" = unreadable ] && [ -n "$unreadable_note" ] && note=" [$unreadable_note]"
        printf '%-20s %-6s %7s %7s %5s  %s%s\n' "$name" pass "$(mib "${render_kb:-}")" "$(mib "${program_kb:-}")" \
            "${cpu:--}" "$outcome" "$note"
    else
        failed=$((failed + 1))
        why=$(grep -m1 '^FAIL: ' "$ROOT/out/$name" | sed 's/^FAIL: //')
        [ -z "$why" ] && [ -n "$over" ] && why="peak resident memory reached 300 MB"
        printf '%-20s %-6s %7s %7s %5s  %s\n' "$name" FAIL "$(mib "${render_kb:-}")" "$(mib "${program_kb:-}")" \
            "${cpu:--}" "$why"
    fi
done
printf 'largest peak: %s MiB (%s)\n' "$(awk -v k="$largest" 'BEGIN { printf "%.1f", k / 1024 }')" "${largest_at:-none}"
for name in "${names[@]}"; do
    rc=$(cat "$ROOT/out/$name.rc" 2>/dev/null || echo missing)
    if [ "$rc" != 0 ] && [ "$rc" != skip ]; then
        printf '\n--- %s (status %s):\n' "$name" "$rc"
        cat "$ROOT/out/$name"
    fi
done
printf '%d cases in %d s, %d failed\n' "${#names[@]}" $(($(date +%s) - start)) "$failed"
[ "$failed" = 0 ]
