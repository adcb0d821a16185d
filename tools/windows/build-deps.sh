#!/usr/bin/env bash
# Cross-builds static Windows x86-64 libraries of SDL2, libpng and FreeImage
# from Debian's own source packages with MinGW-w64, into a cached prefix:
#   ${DOTS_WINDEPS_CACHE:-$HOME/.cache/dots-windeps}/<key>
# The key names the source package versions, the toolchain and a hash of this
# recipe, so a repeated run with nothing changed builds nothing. The prefix is
# the last line printed (on stdout; progress goes to stderr).
#
#   tools/windows/build-deps.sh                 build if needed, print prefix
#   tools/windows/build-deps.sh --print-prefix  print prefix if built, else exit 1
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
toolchain=$repo/cmake/toolchains/mingw-w64-x86_64.cmake
# FreeImage's build files of our own: its CMakeLists, the plugin stubs and a link check.
fi_recipe=$repo/tools/freeimage
cache=${DOTS_WINDEPS_CACHE:-$HOME/.cache/dots-windeps}
sources=$cache/sources
jobs=$(nproc)
sysroot=/usr/x86_64-w64-mingw32

mode=build
case "${1:-}" in
  "") ;;
  --print-prefix) mode=print ;;
  *) echo "usage: $0 [--print-prefix]" >&2; exit 2 ;;
esac

host_packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev cmake make dpkg-dev)
. "$repo/tools/lib.sh" windows-deps
. "$repo/tools/debian_sources.sh"

# --- resolve versions and the cache key --------------------------------------

if [[ $mode == build ]]; then
  install_missing --no-recommends "${host_packages[@]}"
  ensure_deb_src libsdl2
  mkdir -p "$sources"
  exec 9>"$cache/.lock"
  flock 9
fi

for p in g++-mingw-w64-x86-64-posix libz-mingw-w64-dev; do
  installed "$p" || { [[ $mode == print ]] && exit 1; die "$p is not installed"; }
done
mingw_ver=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
zlib_ver=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)

if ! sdl_ver=$(resolve_source libsdl2) || ! png_ver=$(resolve_source libpng1.6) \
    || ! fi_ver=$(resolve_source freeimage); then
  [[ $mode == print ]] && exit 1
  die "could not get the Debian source packages (see $sources/fetch.log)"
fi

recipe=$(cat "${BASH_SOURCE[0]}" "$toolchain" "$fi_recipe"/* | sha256sum | cut -c1-10)
key="sdl2-${sdl_ver}_png-${png_ver}_freeimage-${fi_ver}_zlib-${zlib_ver}_mingw-${mingw_ver}_r${recipe}"
key=${key//:/%}
prefix=$cache/$key
stamp=$prefix/.dots-windeps-complete

if [[ -f $stamp ]]; then
  echo "$prefix"
  exit 0
fi
[[ $mode == print ]] && exit 1

# --- build -------------------------------------------------------------------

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
  local name=$1 src=$2 t0=$SECONDS
  shift 2
  run "$logs/$name.log" cmake -S "$src" -B "$work/build/$name" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DDOTS_WINDEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  run "$logs/$name.log" cmake --build "$work/build/$name" -j "$jobs"
  run "$logs/$name.log" cmake --install "$work/build/$name"
  say "  $name: $((SECONDS - t0)) s"
}

sdl_src=$(unpack libsdl2 "$sdl_ver")
png_src=$(unpack libpng1.6 "$png_ver")
fi_src=$(unpack freeimage "$fi_ver")

cmake_build sdl2 "$sdl_src" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF

cmake_build libpng "$png_src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DZLIB_INCLUDE_DIR="$sysroot/include" \
  -DZLIB_LIBRARY="$sysroot/lib/libz.a"

# FreeImage: the core with PNG and BMP, from our own build files (tools/freeimage).
# Every left-out plugin keeps its format's number through a stub (see the file).
cp "$fi_recipe/PluginStubs.cpp" "$fi_src/Source/PluginStubs.cpp"
cp "$fi_recipe/CMakeLists.txt" "$fi_src/CMakeLists.txt"

cmake_build freeimage "$fi_src"

# Pull in every FreeImage object, not just what a program happens to use, so a
# source missing from the list fails here rather than in the app later.
say "  link check"
run "$logs/linkcheck.log" x86_64-w64-mingw32-g++-posix -DFREEIMAGE_LIB -I"$prefix/include" \
  "$fi_recipe/linkcheck.cpp" -o "$work/linkcheck.exe" -static \
  -Wl,--whole-archive "$prefix/lib/libFreeImage.a" -Wl,--no-whole-archive \
  "$prefix/lib/libpng16.a" "$sysroot/lib/libz.a"

# The licence texts of everything linked into the programs, for the Windows zip: each
# library's own licence files and Debian's copyright file from the same source package,
# and, from the toolchain's packages, those of zlib and of the MinGW-w64 and GCC run-time
# libraries (winpthreads, libstdc++, libgcc) that are linked in statically too.
say "  licences"
licences=$prefix/share/licenses
install_licence() {  # install_licence NAME FILE...: copies each file into share/licenses/NAME
  local name=$1 f
  shift
  mkdir -p "$licences/$name"
  for f in "$@"; do
    [[ -f $f ]] || die "licence file $f is missing"
    cp "$f" "$licences/$name/"
  done
}
install_licence SDL2 "$sdl_src/LICENSE.txt" "$sdl_src/debian/copyright"
install_licence libpng "$png_src/LICENSE" "$png_src/debian/copyright"
install_licence FreeImage "$fi_src/license-fi.txt" "$fi_src/license-gplv2.txt" "$fi_src/license-gplv3.txt" \
  "$fi_src/debian/copyright"
install_licence zlib /usr/share/doc/libz-mingw-w64-dev/copyright
install_licence mingw-w64-runtime /usr/share/doc/mingw-w64-common/copyright
install_licence gcc-runtime /usr/share/doc/gcc-mingw-w64-base/copyright

echo "$key" >"$stamp"
cp -r "$logs" "$prefix/build-logs"
rm -rf "$work"
say "done in $((SECONDS - start)) s"
echo "$prefix"
