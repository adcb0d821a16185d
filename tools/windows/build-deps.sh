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

say() { echo "build-deps: $*" >&2; }
die() { say "error: $*"; exit 1; }

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

host_packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev cmake make dpkg-dev)

ensure_host_packages() {
  local missing=() p
  for p in "${host_packages[@]}"; do installed "$p" || missing+=("$p"); done
  ((${#missing[@]})) || return 0
  # Refresh the lists only when apt knows no candidate for something we need.
  for p in "${missing[@]}"; do
    if ! apt-cache policy "$p" 2>/dev/null | grep -q 'Candidate: [^(]'; then
      say "apt-get update"
      as_root apt-get update -qq >&2
      break
    fi
  done
  say "installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
}

apt_files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)

has_deb_src() {
  local f
  for f in "${apt_files[@]}"; do
    [[ -f $f ]] || continue
    grep -qE '^[[:space:]]*deb-src[[:space:]]|^Types:.*\bdeb-src\b' "$f" && return 0
  done
  return 1
}

# Mirror the system's Debian "deb" entries as "deb-src" for the same suites,
# in both the one-line and the deb822 formats.
ensure_deb_src() {
  local added=0 f out
  if ! has_deb_src; then
    out=$(for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [[ -f $f ]] || continue
            sed -nE '/debian/s/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f"
          done)
    if [[ -n $out ]]; then
      say "adding deb-src lines to /etc/apt/sources.list.d/dots-deb-src.list"
      printf '%s\n' "$out" | as_root tee /etc/apt/sources.list.d/dots-deb-src.list >/dev/null
      added=1
    fi
    out=$(for f in /etc/apt/sources.list.d/*.sources; do
            [[ -f $f ]] || continue
            awk 'BEGIN { RS = ""; ORS = "\n\n" }
                 /URIs:[^\n]*debian/ && /(^|\n)Types:([^\n]*[ \t])?deb([ \t][^\n]*)?(\n|$)/ {
                   sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
          done)
    if [[ -n $out ]]; then
      say "adding deb-src stanzas to /etc/apt/sources.list.d/dots-deb-src.sources"
      printf '%s\n' "$out" | as_root tee /etc/apt/sources.list.d/dots-deb-src.sources >/dev/null
      added=1
    fi
    ((added)) || die "found no Debian 'deb' entry to mirror as deb-src"
  fi
  if ((added)) || [[ -z $(apt-cache showsrc libsdl2 2>/dev/null) ]]; then
    say "apt-get update (source lists)"
    as_root apt-get update -qq >&2
  fi
}

# Known versions of a source package, newest first.
src_versions() {
  local -a vs=() sorted=()
  local v i
  mapfile -t vs < <(apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -u)
  for v in "${vs[@]}"; do
    for ((i = 0; i < ${#sorted[@]}; i++)); do
      dpkg --compare-versions "$v" gt "${sorted[i]}" && break
    done
    sorted=("${sorted[@]:0:i}" "$v" "${sorted[@]:i}")
  done
  printf '%s\n' "${sorted[@]}"
}

dsc_of() { echo "$sources/${1}_${2#*:}.dsc"; }

# Picks the newest version of a source package whose files we have or can get.
# The archive may list a version whose files it does not serve (seen with
# bookworm-security): that version is remembered as unavailable and the next
# one is tried, so later runs resolve the same version without the network.
# Only a 404 counts as "not served"; any other failure (no network, say) stops
# the run instead of ruling a version out for good.
resolve_source() {
  local pkg=$1 v log=$sources/fetch.log attempt=$sources/fetch-last.log
  while read -r v; do
    [[ -n $v ]] || continue
    [[ -f $(dsc_of "$pkg" "$v") ]] && { echo "$v"; return 0; }
    grep -qxF "$pkg=$v" "$sources/unavailable" 2>/dev/null && continue
    [[ $mode == build ]] || return 1
    say "fetching source $pkg=$v"
    if (cd "$sources" && apt-get source --download-only -q "$pkg=$v") >"$attempt" 2>&1 \
        && [[ -f $(dsc_of "$pkg" "$v") ]]; then
      cat "$attempt" >>"$log"
      echo "$v"; return 0
    fi
    cat "$attempt" >>"$log"
    if ! grep -q '404 *Not Found' "$attempt"; then
      say "  apt-get source $pkg=$v failed:"
      tail -n 5 "$attempt" >&2
      return 1
    fi
    say "  $pkg=$v is listed but not served by the archive; trying an older version"
    echo "$pkg=$v" >>"$sources/unavailable"
  done < <(src_versions "$pkg")
  return 1
}

# --- resolve versions and the cache key --------------------------------------

if [[ $mode == build ]]; then
  ensure_host_packages
  ensure_deb_src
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

run() {  # run LOGNAME CMD...: quiet, but show the log's tail when it fails
  local log=$logs/$1.log
  shift
  if ! "$@" >>"$log" 2>&1; then
    say "failed: $* (last lines of $log follow)"
    tail -n 40 "$log" >&2
    exit 1
  fi
}

unpack() {  # unpack PKG VERSION: extract with Debian's patches applied, print dir
  local dir=$work/src/$1
  run unpack dpkg-source -x "$(dsc_of "$1" "$2")" "$dir"
  echo "$dir"
}

cmake_build() {  # cmake_build NAME SRCDIR CMAKE-ARGS...
  local name=$1 src=$2 t0=$SECONDS
  shift 2
  run "$name" cmake -S "$src" -B "$work/build/$name" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DDOTS_WINDEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  run "$name" cmake --build "$work/build/$name" -j "$jobs"
  run "$name" cmake --install "$work/build/$name"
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
run linkcheck x86_64-w64-mingw32-g++-posix -DFREEIMAGE_LIB -I"$prefix/include" \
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
