#!/usr/bin/env bash
# One sitting of dots_bench on one core, still and turning (--spin), every form set this
# processor runs: ROUNDS rounds (default 5), each running every set in both modes once, 300
# ticks (40 for the slow reference) after 50 of warm-up. A shared machine has bursts of
# noise longer than one run, so the tables give the median of the rounds' medians and the
# lowest of them (each run's quietest round): per variant the sort and the tick, still and
# turning, the turning tick over the still one, and each set's speed-up on the reference's
# turning sort and tick. Needs build/release and python3; DOTS_SITTING_KEEP=DIR keeps the
# runs' JSON.
#
#   bench/sitting.sh [ROUNDS] [CORE]        (CORE: the last one by default)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-5}
core=${2:-$(($(nproc) - 1))}
bench=$repo/build/release/bench/dots_bench
[[ $rounds =~ ^[1-9][0-9]?$ && $core =~ ^[0-9]+$ ]] || { echo "usage: $0 [ROUNDS] [CORE]" >&2; exit 2; }
[[ -x $bench ]] || { echo "sitting.sh: build the release preset first" >&2; exit 1; }
command -v python3 >/dev/null || { echo "sitting.sh: needs python3" >&2; exit 1; }
cd "$repo"
# DOTS_SITTING_KEEP=DIR keeps each run's JSON there.
if [[ -n ${DOTS_SITTING_KEEP:-} ]]; then
  out=$DOTS_SITTING_KEEP
  mkdir -p "$out"
else
  out=$(mktemp -d "${TMPDIR:-/tmp}/dots-sitting.XXXXXX")
  trap 'rm -rf "$out"' EXIT
fi

read -r -a sets <<<"$("$bench" --version | sed -n 's/^form sets run here: \(.*\); in use: .*/\1/p')"
((${#sets[@]})) || { echo "sitting.sh: cannot read the form sets from dots_bench --version" >&2; exit 1; }
echo "dots_bench sitting: $(date -u '+%Y-%m-%d %H:%M UTC'), core $core of $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$("$bench" --version | head -n 1); sets ${sets[*]}; $rounds rounds"
for ((r = 1; r <= rounds; r++)); do
  for mode in still spin; do
    flags=()
    [[ $mode == spin ]] && flags=(--spin)
    for set in "${sets[@]}"; do
      ticks=300
      [[ $set == reference ]] && ticks=40
      file=$out/$set-$mode-$r.json
      taskset -c "$core" "$bench" --paths "$set" --ticks "$ticks" --warmup 50 "${flags[@]}" --json >"$file"
      python3 - "$file" "$r" "$mode" "$set" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
m = lambda v, stage: j["variants"][v]["stages_ms"][stage]
print(f"round {sys.argv[2]}: {sys.argv[3]:5} {sys.argv[4]:9}" +
      "".join(f"  {v} tick {m(v, 'tick')['median']:.3f} ({m(v, 'tick')['min']:.3f})"
              f" sort {m(v, 'sort')['median']:.3f}" for v in ("fixed", "float")))
PY
    done
  done
done
python3 - "$out" "$rounds" "${sets[@]}" <<'PY'
import json, statistics, sys
out, rounds, sets = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def runs(set_, mode, variant, stage):
    return [json.load(open(f"{out}/{set_}-{mode}-{r}.json"))["variants"][variant]["stages_ms"][stage]["median"]
            for r in range(1, rounds + 1)]
# Noise only ever adds time, and a burst can cover most rounds of one run: beside the median
# of the rounds' medians, the lowest, each run's quietest round.
for title, pick in (("median", statistics.median), ("lowest", min)):
    for v in ("fixed", "float"):
        cell = lambda s, mode, stage: pick(runs(s, mode, v, stage))
        ref_sort, ref_tick = cell("reference", "spin", "sort"), cell("reference", "spin", "tick")
        print(f"\ndots_{v}, the {title} of {rounds} rounds' medians (ms)")
        print("| set | sort still | sort turning | tick still | tick turning | turning / still "
              "| turning sort, × reference | turning tick, × reference |")
        print("|---|---|---|---|---|---|---|---|")
        for s in sets:
            ss, sp = cell(s, "still", "sort"), cell(s, "spin", "sort")
            ts, tp = cell(s, "still", "tick"), cell(s, "spin", "tick")
            print(f"| {s} | {ss:.3f} | {sp:.3f} | {ts:.3f} | {tp:.3f} | {tp / ts:.2f} "
                  f"| {ref_sort / sp:.1f} | {ref_tick / tp:.1f} |")
PY
