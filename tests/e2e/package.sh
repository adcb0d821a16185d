#!/usr/bin/env bash
# cpack makes a .deb and a .tar.gz holding the programs, the sheet and the licence; the
# .deb depends on the SDL2 and FreeImage packages (found by dpkg-shlibdeps), and the
# programs of either, unpacked anywhere, find their sheet.
# usage: package.sh BUILD_DIR VERSION DOTS_BENCH PIXMAN_COMPARE
# (DOTS_BENCH "-" where the build has none; PIXMAN_COMPARE is not packaged)
set -u
BUILD=$1
VERSION=$2
BENCH=${3:--}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$BUILD/CPackConfig.cmake" -B "$out/packages" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log"; echo "FAIL: cpack failed"; exit 1; }
deb=$(ls "$out/packages"/dots_"$VERSION"_*.deb 2>/dev/null | head -n1)
tgz=$out/packages/dots-$VERSION-Linux.tar.gz
[ -f "$deb" ] || { ls "$out/packages"; echo "FAIL: no dots_${VERSION}_*.deb"; exit 1; }
[ -f "$tgz" ] || { ls "$out/packages"; echo "FAIL: no dots-$VERSION-Linux.tar.gz"; exit 1; }

dpkg-deb -c "$deb" | awk '{print $6}' >"$out/deb.list"
tar tzf "$tgz" >"$out/tgz.list"
packaged=(bin/dots_fixed bin/dots_float bin/dots_render share/dots/assets/dot.png share/doc/dots/LICENSE)
[ "$BENCH" != - ] && packaged+=(bin/dots_bench)
for f in "${packaged[@]}"; do
    grep -qx "./usr/$f" "$out/deb.list" || fail "the .deb holds no /usr/$f"
    grep -qx "dots-$VERSION-Linux/$f" "$out/tgz.list" || fail "the .tar.gz holds no $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2 libfreeimage; do
    [[ $depends == *"$library"* ]] || fail "the .deb's Depends names no $library package: '$depends'"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || fail "the .deb's version is not $VERSION"

# Unpacked anywhere, run from anywhere.
mkdir "$out/deb" "$out/tgz" "$out/elsewhere"
dpkg-deb -x "$deb" "$out/deb"
tar xzf "$tgz" -C "$out/tgz"
for program in "$out/deb/usr/bin/dots_render" "$out/tgz/dots-$VERSION-Linux/bin/dots_render"; do
    (cd "$out/elsewhere" && "$program" --variant float --output "$out/p.png") && [ -s "$out/p.png" ] ||
        fail "$program did not find its sheet"
    rm -f "$out/p.png"
done
[ "$failures" = 0 ] && echo "PASS: the .deb ($depends) and the .tar.gz hold the programs and their sheet"
exit "$failures"
