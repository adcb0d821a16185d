#!/usr/bin/env bash
# One sitting of dots_bench, native and WebAssembly (under Node) in turn, on one core:
# ROUNDS rounds (default 3), each running the native 128-bit sets and every WebAssembly
# set once, both programs, 300 ticks after 50 of warm-up. Prints per run the tick's median
# (and minimum) in milliseconds, then a table of the medians of those medians and each
# WebAssembly set's ratio to the native sse41 set. Needs build/release and build/web.
#
#   tools/web/speed.sh [ROUNDS] [CORE]
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
rounds=${1:-3}
core=${2:-$(($(nproc) - 1))}  # the last core by default
native=$repo/build/release/bench/dots_bench
web=$repo/build/web/bench/dots_bench.js
[[ -x $native && -f $web ]] || { echo "speed.sh: build the release and web presets first" >&2; exit 1; }
[[ $rounds =~ ^[1-9][0-9]?$ && $core =~ ^[0-9]+$ ]] || { echo "usage: $0 [ROUNDS] [CORE]" >&2; exit 2; }
cd "$repo"
out=$(mktemp -d "${TMPDIR:-/tmp}/dots-speed.XXXXXX")
trap 'rm -rf "$out"' EXIT

runs=("native sse2" "native sse41" "web sse2" "web ssse3" "web sse41")
echo "dots_bench, one sitting: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "native: $("$native" --version | head -n 1), g++ release; web: $(node --version), Emscripten $(dpkg-query -W -f='${Version}' emscripten)"
for ((r = 1; r <= rounds; r++)); do
  for run in "${runs[@]}"; do
    read -r side set <<<"$run"
    file=$out/$side-$set-$r.json
    if [[ $side == native ]]; then
      DOTS_PATHS=$set taskset -c "$core" "$native" --ticks 300 --warmup 50 --json >"$file"
    else
      DOTS_PATHS=$set taskset -c "$core" node "$web" --ticks 300 --warmup 50 --json >"$file"
    fi
    node -e '
      const j = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      const t = (v) => j.variants[v].stages_ms.tick;
      console.log(`round ${process.argv[2]}: ${process.argv[3].padEnd(13)} paths ${j.paths.padEnd(6)}` +
                  ` fixed ${t("fixed").median.toFixed(3)} (${t("fixed").min.toFixed(3)})` +
                  ` float ${t("float").median.toFixed(3)} (${t("float").min.toFixed(3)})`);
    ' "$file" "$r" "$run"
  done
done
node -e '
  const fs = require("fs");
  const [dir, rounds, ...runs] = process.argv.slice(1);
  const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1;
                           return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  const tick = {};
  for (const run of runs) {
    const [side, set] = run.split(" ");
    tick[run] = {};
    for (const v of ["fixed", "float"]) {
      const all = [];
      for (let r = 1; r <= Number(rounds); ++r) {
        const j = JSON.parse(fs.readFileSync(`${dir}/${side}-${set}-${r}.json`, "utf8"));
        all.push(j.variants[v].stages_ms.tick.median);
      }
      tick[run][v] = median(all);
    }
  }
  const base = tick["native sse41"];
  console.log("\n| tick, median of the rounds (ms) | dots_fixed | dots_float |\n|---|---|---|");
  for (const run of runs) {
    const cell = (v) => tick[run][v].toFixed(2) +
      (run.startsWith("web") ? ` (${(tick[run][v] / base[v]).toFixed(2)}×)` : "");
    console.log(`| ${run} | ${cell("fixed")} | ${cell("float")} |`);
  }
' "$out" "$rounds" "${runs[@]}"
