#!/usr/bin/env bash
# Builds static WebAssembly libraries of SDL2, zlib, libpng, FreeImage and GoogleTest
# from Debian's own source packages with Debian's Emscripten, into a cached prefix:
#   ${DOTS_WEBDEPS_CACHE:-$HOME/.cache/dots-webdeps}/<key>
# The key names the source package versions, the toolchain and a hash of this
# recipe, so a repeated run with nothing changed builds nothing. The prefix is
# the last line printed (on stdout; progress goes to stderr).
#
#   tools/web/build-deps.sh                 build if needed, print prefix
#   tools/web/build-deps.sh --print-prefix  print prefix if built, else exit 1
#
# A CMake project finds the libraries with Emscripten's own toolchain file and
# the prefix as an extra find root (Emscripten.cmake searches only roots):
#   emcmake cmake -DCMAKE_FIND_ROOT_PATH=<prefix> ...
#   find_package(SDL2 CONFIG)       -> SDL2::SDL2 (an alias of SDL2::SDL2-static)
#   find_package(FreeImage CONFIG)  -> FreeImage::FreeImage (pulls in PNG, ZLIB)
#   find_package(GTest CONFIG)      -> GTest::gtest, GTest::gtest_main
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
cache=${DOTS_WEBDEPS_CACHE:-$HOME/.cache/dots-webdeps}
sources=$cache/sources
jobs=${DOTS_WEBDEPS_JOBS:-$(nproc)}
emscripten_cmake=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
# FreeImage's build files of our own, shared with the Windows recipe: its CMakeLists, the
# plugin stubs and a link check. They are part of the recipe.
fi_recipe=$repo/tools/freeimage

# Everything is built for WebAssembly SIMD, so the compiler may vectorise too.
simd_flags=-msimd128

mode=build
case "${1:-}" in
  "") ;;
  --print-prefix) mode=print ;;
  *) echo "usage: $0 [--print-prefix]" >&2; exit 2 ;;
esac

host_packages=(emscripten cmake make dpkg-dev)
. "$repo/tools/lib.sh" web-deps
. "$repo/tools/debian_sources.sh"

# --- resolve versions and the cache key --------------------------------------

if [[ $mode == build ]]; then
  install_missing --no-recommends "${host_packages[@]}"
  ensure_deb_src zlib
  mkdir -p "$sources"
  exec 9>"$cache/.lock"
  flock 9
fi

installed emscripten || { [[ $mode == print ]] && exit 1; die "emscripten is not installed"; }
em_ver=$(dpkg-query -W -f='${Version}' emscripten)
# Emscripten drives Debian's clang and wasm-ld; a new build of either is a new toolchain.
llvm_ver=$(dpkg-query -W -f='${Version}' "$(dpkg-query -W -f='${Depends}' emscripten \
  | grep -oE '\bclang-[0-9]+' | head -n 1)")

if ! sdl_ver=$(resolve_source libsdl2) || ! zlib_ver=$(resolve_source zlib) \
    || ! png_ver=$(resolve_source libpng1.6) || ! fi_ver=$(resolve_source freeimage) \
    || ! gtest_ver=$(resolve_source googletest); then
  [[ $mode == print ]] && exit 1
  die "could not get the Debian source packages (see $sources/fetch.log)"
fi

recipe=$(cat "${BASH_SOURCE[0]}" "$fi_recipe"/* | sha256sum | cut -c1-10)
key="sdl2-${sdl_ver}_zlib-${zlib_ver}_png-${png_ver}_freeimage-${fi_ver}_gtest-${gtest_ver}_emscripten-${em_ver}_clang-${llvm_ver}_r${recipe}"
# The key becomes part of -I paths, and emcc chokes on a '%' in one (its warning
# about absolute paths formats the path as a pattern): no epochs, no odd marks.
key=$(sed -E 's/-[0-9]+:/-/g; s/~/-/g' <<<"$key")
prefix=$cache/$key
stamp=$prefix/.dots-webdeps-complete

if [[ -f $stamp ]]; then
  echo "$prefix"
  exit 0
fi
[[ $mode == print ]] && exit 1

# --- build -------------------------------------------------------------------

# Debian's Emscripten finds its JavaScript optimizer's parser (acorn) only here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# and is packaged for Debian's Python, not whichever python3 is first on PATH.
export EMSDK_PYTHON=${EMSDK_PYTHON:-/usr/bin/python3}

say "building $key with $jobs jobs"
start=$SECONDS
work=$cache/work-$key
logs=$work/logs
rm -rf "$work" "$prefix"
mkdir -p "$logs" "$work/src"

unpack() {  # unpack PKG VERSION: extract with Debian's patches applied, print dir
  local dir=$work/src/$1
  run "$logs/unpack.log" dpkg-source -x "$(dsc_of "$1" "$2")" "$dir" || exit 1
  echo "$dir"
}

cmake_build() {  # cmake_build NAME SRCDIR CMAKE-ARGS...
  local name=$1 src=$2 t0=$SECONDS t1
  shift 2
  # The prefix is a find root: Emscripten.cmake looks for libraries, headers
  # and packages under its sysroot and CMAKE_FIND_ROOT_PATH only.
  run "$logs/$name.log" emcmake cmake -S "$src" -B "$work/build/$name" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DCMAKE_C_FLAGS="$simd_flags" -DCMAKE_CXX_FLAGS="$simd_flags" "$@"
  t1=$SECONDS
  run "$logs/$name.log" cmake --build "$work/build/$name" -j "$jobs"
  run "$logs/$name.log" cmake --install "$work/build/$name"
  # Configure checks each compile and link a program with emcc, one at a time:
  # for SDL2 they take most of the time whatever -j is.
  say "  $name: $((SECONDS - t0)) s (configure $((t1 - t0)) s, build $((SECONDS - t1)) s)"
}

sdl_src=$(unpack libsdl2 "$sdl_ver")
zlib_src=$(unpack zlib "$zlib_ver")
png_src=$(unpack libpng1.6 "$png_ver")
fi_src=$(unpack freeimage "$fi_ver")
gtest_src=$(unpack googletest "$gtest_ver")

# No threads: a threaded WebAssembly build needs every object built with
# -pthread and the page served cross-origin isolated. SDL's own test programs
# would need a browser to run.
cmake_build sdl2 "$sdl_src" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF

# zlib's CMakeLists names win32/zlib1.rc, which Debian's source leaves out, so
# configure fails; its own configure script builds just libz.a.
t0=$SECONDS
(
  cd "$zlib_src"
  run "$logs/zlib.log" env CFLAGS="-O3 $simd_flags" emconfigure ./configure --static --prefix="$prefix"
  run "$logs/zlib.log" emmake make -j "$jobs" libz.a
  run "$logs/zlib.log" emmake make install
)
say "  zlib: $((SECONDS - t0)) s"

# libpng's hardware paths (SSE2, NEON...) are chosen from the processor name, and
# Emscripten calls its target x86: keep them off so none is ever picked for wasm.
cmake_build libpng "$png_src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"

cp "$fi_recipe/CMakeLists.txt" "$fi_src/CMakeLists.txt"
cp "$fi_recipe/PluginStubs.cpp" "$fi_src/Source/PluginStubs.cpp"
cmake_build freeimage "$fi_src"

# For the unit tests under Node. Without threads, as SDL2: GoogleTest then keeps its
# counters unguarded, and its death tests (which fork) are not built at all.
cmake_build googletest "$gtest_src" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON

# Pull in every FreeImage object, not just what a program happens to use, so a
# source missing from the list fails here rather than in the app later.
say "  link check"
run "$logs/linkcheck.log" em++ $simd_flags -DFREEIMAGE_LIB -I"$prefix/include" \
  "$fi_recipe/linkcheck.cpp" -o "$work/linkcheck.js" \
  -Wl,--whole-archive "$prefix/lib/libFreeImage.a" -Wl,--no-whole-archive \
  "$prefix/lib/libpng16.a" "$prefix/lib/libz.a"

echo "$key" >"$stamp"
cp -r "$logs" "$prefix/build-logs"
rm -rf "$work"
say "done in $((SECONDS - start)) s"
echo "$prefix"
