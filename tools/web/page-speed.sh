#!/usr/bin/env bash
# One sitting of the render stage (the clear and both drawing loops) of both programs with
# the set the WebAssembly build takes (sse41), four ways in turn:
#   native     dots_bench of the release build
#   node       dots_bench under Node
#   chromium   dots_bench's page in headless Chromium: the browser's engine on the same
#              code, with no canvas and no present
#   page       the program's page, read from its own statistics
# and, beside the page's render, its whole frame-loop pass (the copy to the texture, the
# present, the tick and the events). Pages are served cross-origin isolated by
# tools/web/serve (the browser's 5 us clock). dots_bench runs 300 ticks after 50 of warm-up
# (render: the medians of clear, sprites and points); a page run takes SAMPLES readings
# (default 40) of its statistics after 5 s of frames (render: their median). ROUNDS rounds
# (default 3). Node and native dots_bench run on CORE; the browser, whose compositor and
# software WebGL run beside the page, on CORES (taskset's list; default CORE and the next).
# Prints every run, then the medians of the rounds. Needs build/release (dots_bench,
# image_check) and build/web.
#
#   tools/web/page-speed.sh [ROUNDS] [CORE] [CORES] [SAMPLES]
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
rounds=${1:-3}
core=${2:-$(($(nproc) - 2))}
cores=${3:-$core,$((core + 1))}
samples=${4:-40}
native=$repo/build/release/bench/dots_bench
ic=$repo/build/release/tests/image_check
web=$repo/build/web
[[ -x $native && -x $ic && -f $web/bench/dots_bench.js && -f $web/page/dots_fixed.html &&
   -f $web/bench-page/dots_bench.html ]] || { echo "page-speed.sh: build the release and web presets first" >&2; exit 1; }
[[ $rounds =~ ^[1-9][0-9]?$ && $core =~ ^[0-9]+$ && $cores =~ ^[0-9,-]+$ && $samples =~ ^[1-9][0-9]*$ ]] ||
  { echo "usage: $0 [ROUNDS] [CORE] [CORES] [SAMPLES]" >&2; exit 2; }
set=sse41
cd "$repo"
out=$(mktemp -d "${TMPDIR:-/tmp}/dots-page-speed.XXXXXX")
serve_pid=''
cleanup() {
  [[ -n $serve_pid ]] && { kill "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; }
  rm -rf "$out"
}
trap cleanup EXIT

tools/web/serve --port 0 "$web" >"$out/serve.out" 2>"$out/serve.log" &
serve_pid=$!
url=''
for _ in $(seq 50); do
  url=$(sed -n '1s|/ serves .*||p' "$out/serve.out")
  [[ -n $url ]] && break
  sleep 0.1
done
[[ -n $url ]] || { echo "page-speed.sh: tools/web/serve did not start: $(cat "$out/serve.log")" >&2; exit 1; }

# bench_render FILE VARIANT: render in milliseconds from dots_bench's JSON
bench_render() {
  node -e 'const s = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).variants[process.argv[2]].stages_ms;
           console.log((s.clear.median + s.sprites.median + s.points.median).toFixed(3));' "$1" "$2"
}
# the median of the numbers on standard input
median() {
  sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) exit 1; printf "%.3f\n", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
page_run() {  # page_run VARIANT ROUND: the page's render readings and its pass
  local dir=$out/page-$1-$2 f
  taskset -c "$cores" node tools/web/page-stats.mjs "$url/page/dots_$1.html" "$dir" 5 "$samples" >"$dir.log" 2>&1 ||
    { cat "$dir.log" >&2; exit 1; }
  grep -q 'isolated true' "$dir.log" || { echo "page-speed.sh: the page is not cross-origin isolated" >&2; exit 1; }
  for f in "$dir"/*.png; do "$ic" text "$f" | sed -n 's/^render: *\([0-9.]*\) .*/\1/p'; done >"$out/page-$1-$2.txt"
  sed -n 's/^passes: [0-9]*, median \([0-9.]*\) ms.*/\1/p' "$dir.log" >"$out/pass-$1-$2.txt"
}

echo "render, one sitting: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "set $set; native and Node on core $core, the browser on $cores; g++ release, Node $(node --version)," \
  "$(chromium --version 2>/dev/null | head -n 1), Emscripten $(dpkg-query -W -f='${Version}' emscripten)"
for ((r = 1; r <= rounds; r++)); do
  DOTS_PATHS=$set taskset -c "$core" "$native" --ticks 300 --warmup 50 --json >"$out/native-$r.json"
  DOTS_PATHS=$set taskset -c "$core" node "$web/bench/dots_bench.js" --ticks 300 --warmup 50 --json >"$out/node-$r.json"
  taskset -c "$cores" node tools/web/page-stats.mjs --text "$url/bench-page/dots_bench.html?paths=$set&ticks=300&warmup=50&json" \
    >"$out/chromium-$r.json" 2>"$out/chromium-$r.log" || { cat "$out/chromium-$r.log" >&2; exit 1; }
  for v in fixed float; do
    for side in native node chromium; do
      bench_render "$out/$side-$r.json" "$v" >"$out/$side-$v-$r.txt"
    done
    page_run "$v" "$r"
    echo "round $r: dots_$v render: native $(cat "$out/native-$v-$r.txt"), Node $(cat "$out/node-$v-$r.txt")," \
      "Chromium dots_bench $(cat "$out/chromium-$v-$r.txt"), page $(median <"$out/page-$v-$r.txt")" \
      "($(wc -l <"$out/page-$v-$r.txt") readings, $(sort -g "$out/page-$v-$r.txt" | head -n 1) to" \
      "$(sort -g "$out/page-$v-$r.txt" | tail -n 1)); the page's whole pass $(cat "$out/pass-$v-$r.txt")"
  done
done
echo
echo "| median of the rounds (ms) | dots_fixed | dots_float |"
echo "|---|---|---|"
for side in native node chromium page pass; do
  case $side in
    native) row="| native \`dots_bench\`, render |" ;;
    node) row="| Node \`dots_bench\`, render |" ;;
    chromium) row="| Chromium \`dots_bench\` page, render |" ;;
    page) row="| the page's statistics, render |" ;;
    pass) row="| the page's whole pass |" ;;
  esac
  for v in fixed float; do
    m=$(for ((r = 1; r <= rounds; r++)); do median <"$out/$side-$v-$r.txt"; done | median)
    if [[ $side == pass ]]; then
      row+=" $m |"
    else
      base=$(for ((r = 1; r <= rounds; r++)); do cat "$out/native-$v-$r.txt"; done | median)
      row+=" $m ($(awk -v a="$m" -v b="$base" 'BEGIN { printf "%.2f", a / b }')×) |"
    fi
  done
  echo "$row"
done
