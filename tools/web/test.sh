#!/usr/bin/env bash
# The WebAssembly build, end to end: builds the dependencies (tools/web/build-deps.sh,
# cached), the "web" preset (the pages, the tools and the unit tests, which run under Node),
# then checks, against the native release build:
#   - under Node, every form set's dots_render frames equal the reference forms' (all four
#     bytes, below the statistics rows), and dots_bench runs each set;
#   - the WebAssembly frames of both programs, still and at turned angles, equal the native
#     ones below row 40, all four bytes, with the same digests;
#   - in headless Chromium (tools/web/browser-test.mjs, from a private server on
#     127.0.0.1): each page's canvas after a few seconds of frames equals the WebAssembly
#     and the native frames below row 40, its statistics show a frame rate above zero and
#     keep changing until Escape, the title, no console error; turning with ?spin; a
#     refused option and a page without the sheet show their error text;
#   - the page as a user meets it: fitted 1024 and 390 wide, ?help and ?version in the
#     page, the loading line, a missing or broken .js, .wasm or .data named in the page;
#     the site's zip (cpack) holds the build's pages, and served by tools/web/serve with
#     isolation and gzip its pages draw what the build's draw;
#   - the controls on the page, each clicked (or dragged, or its key pressed) and its
#     effect seen in the picture (judged there by image_check), on the console and in the
#     controls: spin and its rate, pause and step, the screenshot download against the
#     canvas, the form-set chooser and ?paths=NAME, fullscreen, a drag with the mouse and
#     a finger, Escape and Run again.
#
#   tools/web/test.sh          (DOTS_WEB_KEEP=1 keeps the pictures and logs)
# ./dots test runs it through CTest (ctest --preset legs -L web), which gives it the native
# tools (DOTS_RENDER, IMAGE_CHECK); run by hand, it builds them with the release preset.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tools/lib.sh" web
leg_begin
leg_cleanup() { [[ -z ${serve_pid:-} ]] || kill "$serve_pid" 2>/dev/null || true; }

# --- build ---------------------------------------------------------------------------

# Chromium for the pages; the native build for the comparisons (its release preset has the tests).
install_missing --no-recommends chromium cmake g++ make libsdl2-dev libfreeimage-dev nlohmann-json3-dev libgtest-dev \
  libx11-dev
t0=$SECONDS
DOTS_WEBDEPS_PREFIX=$("$here/build-deps.sh" | tail -n 1)
export DOTS_WEBDEPS_PREFIX
timed "dependencies (cached after the first)" $((SECONDS - t0))

cd "$repo"
build=$repo/build/web
t0=$SECONDS
say "the web preset: configure, build, the unit tests under Node"
configure_preset web "$build" "$DOTS_WEBDEPS_PREFIX"
cmake --build --preset web -j "$jobs"
ctest --preset web
timed "web build and unit tests" $((SECONDS - t0))

t0=$SECONDS
native_tools
timed "native tools" $((SECONDS - t0))

# The unit tests' log: every test GoogleTest skipped stopped at a death test, none for
# want of fast forms to compare.
only_death_tests_skipped() {
  local log=$build/Testing/Temporary/LastTest.log reasons
  [[ -f $log ]] || return 1
  grep -c 'Skipped$' "$log" || true
  reasons=$(grep -A1 ': Skipped$' "$log" | grep -vE ': Skipped$|^--$' || true)
  ! grep -v '^needs a death test, which needs fork' <<<"$reasons" | grep -q .
}
check "the WebAssembly unit tests skipped nothing but death tests" only_death_tests_skipped

# --- under Node ------------------------------------------------------------------------

t0=$SECONDS
# A run that hangs fails its checks instead of holding up the leg.
wasm() { timeout 300 node "$build/tools/$1.js" "${@:2}"; }
sets=$(wasm dots_render --version | sed -n 's/^form sets run here: \(.*\); in use: .*/\1/p')
say "form sets of the WebAssembly build: $sets"
check "the WebAssembly build has the reference and the three 128-bit sets" test "$sets" = "reference sse2 ssse3 sse41"
for v in fixed float; do
  for s in $sets; do
    DOTS_PATHS=$s wasm dots_render --variant "$v" --ticks 2 --raw --output "$work/node-$v-$s.png" \
      >>"$work/logs/node-render.log" 2>&1 || true
    [[ $s == reference ]] && continue
    check "$v: the $s set's frames (WebAssembly) equal the reference's below row 40" \
      "$IMAGE_CHECK" same "$work/node-$v-reference.png" "$work/node-$v-$s.png" 40
  done
  wasm dots_render --variant "$v" --ticks 1 --opaque --output "$work/node-$v-opaque.png" >>"$work/logs/node-render.log" 2>&1 || true
  "$DOTS_RENDER" --variant "$v" --ticks 1 --opaque --output "$work/native-$v-opaque.png"
done
for s in $sets; do
  DOTS_PATHS=$s timeout 300 node "$build/bench/dots_bench.js" --ticks 3 --warmup 1 >"$work/logs/bench-$s.log" 2>&1 || true
  check "dots_bench runs under Node with the $s set" grep -q "paths: $s;" "$work/logs/bench-$s.log"
done
timed "frames under Node" $((SECONDS - t0))

# --- against the native build ------------------------------------------------------------

t0=$SECONDS
# 0.800104558 is an angle where a C library's cosf would give another picture.
for v in fixed float; do
  for a in 0 0.800104558 2.5 -1.25 4; do
    web_digest=$(wasm dots_render --variant "$v" --ticks 2 --angle "$a" --raw --digest --output "$work/node-$v-$a.png" \
      2>>"$work/logs/node-render.log" || true)
    native_digest=$("$DOTS_RENDER" --variant "$v" --ticks 2 --angle "$a" --raw --digest \
      --output "$work/native-$v-$a.png")
    check "$v --angle $a: the WebAssembly frame equals the native one below row 40, with one digest" \
      same_frame "$work/node-$v-$a.png" "$work/native-$v-$a.png" "$web_digest" "$native_digest"
  done
done
timed "cross-build comparison" $((SECONDS - t0))

# --- in the browser ------------------------------------------------------------------------

t0=$SECONDS
site=$work/site
mkdir -p "$site/nosheet"
cp "$build"/page/dots_f*.{html,js,wasm,data} "$build/page/index.html" "$site/"
cp "$build"/tests/nosheet/dots_f*.{html,js,wasm} "$site/nosheet/"

# The page as a user meets it (browser-test.mjs's second half): pages with a file missing
# or broken, and the site's zip unpacked and served by tools/web/serve.
for f in data wasm js; do
  mkdir -p "$site/missing-$f"
  cp "$build"/page/dots_fixed.{html,js,wasm,data} "$site/missing-$f/"
  rm "$site/missing-$f/dots_fixed.$f"
done
mkdir -p "$site/broken-wasm"
cp "$build"/page/dots_fixed.{html,js,data} "$site/broken-wasm/"
cp "$build/page/dots_fixed.data" "$site/broken-wasm/dots_fixed.wasm"
zip_site() {  # the zip from cpack, unpacked: the build's site file for file, and a README
  local zip f
  rm -f "$build"/dots-*-web.zip
  (cd "$work" && cpack --config "$build/CPackConfig.cmake") >"$work/logs/web-zip.log" 2>&1 || return 1
  zip=$(ls "$build"/dots-*-web.zip) || return 1
  mkdir -p "$work/unzipped" && (cd "$work/unzipped" && cmake -E tar xf "$zip") || return 1
  served=$(ls -d "$work"/unzipped/dots-*-web) || return 1
  for f in index.html dots_fixed.{html,js,wasm,data} dots_float.{html,js,wasm,data}; do
    cmp "$build/page/$f" "$served/$f" || return 1
  done
  [[ -f $served/README.txt && -f $served/LICENSE ]] && grep -q 'Cross-Origin-Embedder-Policy' "$served/README.txt"
}
served='' serve_pid='' served_url=''
check "cpack makes dots-VERSION-web.zip in the build directory: the build's pages, the index, the data, README.txt, LICENSE" \
  zip_site
if [[ -n $served ]]; then
  "$here/serve" --port 0 "$served" >"$work/logs/serve.out" 2>"$work/logs/serve.log" &
  serve_pid=$!
  for _ in $(seq 50); do
    served_url=$(sed -n '1s|^\(http://127.0.0.1:[0-9]*\)/ .*|\1|p' "$work/logs/serve.out" 2>/dev/null)
    [[ -n $served_url ]] && break
    sleep 0.1
  done
fi
check "tools/web/serve serves the unpacked zip on 127.0.0.1" test -n "$served_url"
served_as_asked() {  # without gzip to a client that refuses it; nothing from outside the folder
  echo secret >"$work/outside.txt"
  ln -sf "$work/outside.txt" "$served/link.txt"
  python3 - "$served_url" "$served" <<'PY'
import sys, urllib.error, urllib.request
url, root = sys.argv[1], sys.argv[2]
ask = urllib.request.Request(url + "/dots_fixed.js", headers={"Accept-Encoding": "gzip;q=0, identity"})
with urllib.request.urlopen(ask) as r:
    assert r.headers.get("Content-Encoding") is None, dict(r.headers)
    assert r.read() == open(root + "/dots_fixed.js", "rb").read()
    assert r.headers["Cross-Origin-Opener-Policy"] == "same-origin", dict(r.headers)
for path in ["/link.txt", "/%2e%2e/outside.txt", "/../outside.txt", "/nothing.html"]:
    try:
        urllib.request.urlopen(url + path)
        sys.exit("served " + path)
    except urllib.error.HTTPError as e:
        assert e.code == 404, (path, e.code)
PY
  local rc=$?
  rm -f "$served/link.txt"
  return $rc
}
check "tools/web/serve: plain to a client that refuses gzip, isolated, nothing outside its folder" served_as_asked

browser_rc=0
DOTS_IMAGE_CHECK=$IMAGE_CHECK timeout 600 node "$here/browser-test.mjs" "$site" "$work/shots" $served_url >"$work/logs/browser.log" 2>&1 ||
  browser_rc=$?
[[ -n $serve_pid ]] && { kill "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; }
sed 's/^/    | /' "$work/logs/browser.log" >&2
check "the pages in headless Chromium: title, canvas, console, error texts (browser-test.mjs)" test "$browser_rc" -eq 0
fps_above_zero() {  # the statistics line "render: ... fps: F ..." read from the picture
  local fps
  "$IMAGE_CHECK" text "$1" >"$1.txt" || return 1
  fps=$(sed -n 's/.* fps: *\([0-9.]*\).*/\1/p' "$1.txt")
  cat "$1.txt"
  [[ -n $fps ]] && awk -v f="$fps" 'BEGIN { exit !(f > 0) }'
}
for p in dots_fixed dots_float; do
  v=${p#dots_}
  for n in 1 2; do
    shot=$work/shots/$p-$n.png
    check "$p in the browser (shot $n): the canvas equals the WebAssembly frame below row 40" \
      "$IMAGE_CHECK" same --colour "$shot" "$work/node-$v-opaque.png" 40
    check "$p in the browser (shot $n): the canvas equals the native frame below row 40" \
      "$IMAGE_CHECK" same --colour "$shot" "$work/native-$v-opaque.png" 40
  done
  check "$p in the browser: the statistics show a frame rate above zero" fps_above_zero "$work/shots/$p-2.png"
  check "$p in the browser: the statistics change from frame to frame" \
    "$IMAGE_CHECK" differs --colour "$work/shots/$p-1.png" "$work/shots/$p-2.png" 0 40
  check "$p in the browser: after Escape no frame changes the canvas" \
    "$IMAGE_CHECK" same "$work/shots/$p-3.png" "$work/shots/$p-4.png" 0
  say "$p in the browser: $(sed -n 3p "$work/shots/$p-2.png.txt" 2>/dev/null)"
done
check "dots_float?spin=2 in the browser: the cloud turns (frames a second apart differ below row 40)" \
  "$IMAGE_CHECK" differs "$work/shots/dots_float-spin-1.png" "$work/shots/dots_float-spin-2.png" 40
for p in dots_fixed dots_float; do
  check "$p from the served zip: the canvas equals the build's page (the WebAssembly frame below row 40)" \
    "$IMAGE_CHECK" same --colour "$work/shots/$p-served.png" "$work/node-${p#dots_}-opaque.png" 40
done
timed "browser" $((SECONDS - t0))

leg_end
