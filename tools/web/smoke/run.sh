#!/usr/bin/env bash
# Builds the smoke programs in this folder against the prefix that
# tools/web/build-deps.sh makes (building it if needed) and checks them:
#   - the sprite sheet decoded by FreeImage under Node, from a file embedded in the
#     program and from one preloaded beside it, matches a native decode with
#     Debian's libfreeimage (size and pixel checksum);
#   - SSE2 intrinsics built with -msimd128 -msse2 give the plain C++ results;
#   - the SDL2 window program compiles and links (-sUSE_SDL=0, SDL2 from the prefix);
#   - with --browser, headless Chromium loads its page from a loopback server and
#     the canvas shows what it drew, with SDL's software and WebGL renderers.
#
#   tools/web/smoke/run.sh [--browser]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../../.." && pwd)
build=${DOTS_WEB_SMOKE_BUILD:-$repo/build/web-smoke}
browser=0
case "${1:-}" in
  "") ;;
  --browser) browser=1 ;;
  *) echo "usage: $0 [--browser]" >&2; exit 2 ;;
esac

. "$repo/tools/lib.sh" web-smoke
leg_begin
# equal GOT WANT: what a check got is what it wants.
equal() {
  echo "got '$1', want '$2'"
  [[ $1 == "$2" ]]
}

t0=$SECONDS
prefix=$("$repo/tools/web/build-deps.sh" | tail -n 1)
say "deps ready in $((SECONDS - t0)) s: $prefix"

export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
export EMSDK_PYTHON=${EMSDK_PYTHON:-/usr/bin/python3}
t0=$SECONDS
# CMake keeps the package and library paths it found in its cache, so a build made
# against another prefix would go on using that one: start such a build afresh.
if [[ -f $build/CMakeCache.txt && $(cat "$build/.dots-webdeps-prefix" 2>/dev/null) != "$prefix" ]]; then
  say "the prefix changed: removing the old build in $build"
  rm -rf "$build"
fi
mkdir -p "$build"
echo "$prefix" >"$build/.dots-webdeps-prefix"
emcmake cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$prefix" \
  >"$build/configure.log" 2>&1 || { tail -n 30 "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1 || { tail -n 30 "$build/build.log" >&2; exit 1; }
say "smoke programs built in $((SECONDS - t0)) s"
check "window program linked with SDL2 from the prefix" \
  equal "$( [[ -s $build/window.wasm && -s $build/window.js ]] && echo yes)" yes

# The reference: the same source, natively, against Debian's FreeImage.
install_missing --no-recommends g++ libfreeimage-dev
c++ -O2 -std=c++20 "$here/decode.cpp" -o "$build/decode-native" -lfreeimage
native=$("$build/decode-native" "$repo/assets/dot.png")
native=${native#* }
# Width and height as the PNG header states them, so the reference is checked too.
read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$repo/assets/dot.png")
check "native decode size matches the PNG header" equal "${native%% *}" \
  "$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))x$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))"

# Node exits 0 even when a preloaded file is missing and main never runs: the
# printed line is what counts. Preloaded files are found relative to the cwd.
cd "$build"
check "decode under Node, embedded file" equal "$(node decode.js 2>&1)" "/assets/dot.png $native"
check "decode under Node, preloaded file" equal "$(node decode_preload.js 2>&1)" "/assets/dot.png $native"
simd_out=$(node simd.js 2>&1) && simd_rc=0 || simd_rc=$?
check "SSE2 intrinsics as WebAssembly SIMD under Node" equal "$simd_out (exit $simd_rc)" \
  "simd: 100000 rounds, 0 failures (exit 0)"

if ((browser)); then
  install_missing --no-recommends chromium
  for driver in software opengles2; do
    t0=$SECONDS
    if node "$here/browser-check.mjs" "$build" "$native" "$driver" >"$build/browser-$driver.log" 2>&1; then
      rc=0
    else
      rc=$?
    fi
    grep -E '^(PASS|FAIL|page:|window:|browser:)' "$build/browser-$driver.log" | sed 's/^/  /'
    check "headless Chromium page, SDL render driver $driver" equal "exit $rc" "exit 0"
    say "browser check ($driver) took $((SECONDS - t0)) s"
  done
fi

leg_end
