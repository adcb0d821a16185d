#!/usr/bin/env bash
# After `cmake --install` into a temporary prefix the programs run from any directory: the
# sheet is found in <prefix>/share/dots; a program copied elsewhere finds it beside itself;
# the working directory's assets/dot.png still comes first; and when it is nowhere, the
# message lists every place looked at.
# usage: install.sh BUILD_DIR CONFIGURED_DATADIR IMAGE_CHECK DOTS_BENCH PIXMAN_COMPARE
# (DOTS_BENCH "-" where the build has none; PIXMAN_COMPARE is not installed)
. "$(dirname "$0")/lib.sh"
BUILD=$1
DATADIR=$2
CHECK=$3
BENCH=${4:--}
prefix=$WORK/prefix
cmake --install "$BUILD" --prefix "$prefix" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; fail "cmake --install failed"; }
installed=(bin/dots_fixed bin/dots_float bin/dots_render share/dots/assets/dot.png share/doc/dots/LICENSE
    share/doc/dots/README.md)
# and every page the README links in docs/, where its links lead
for page in $(grep -o '](docs/[a-z-]*\.md' "$SOURCE_DIR/README.md" | sed 's/^](//' | sort -u); do
    installed+=("share/doc/dots/$page")
done
[ "$BENCH" != - ] && installed+=(bin/dots_bench)
for f in "${installed[@]}"; do
    [ -f "$prefix/$f" ] || fail "cmake --install did not install $f"
done
cmp -s "$prefix/share/dots/assets/dot.png" "$SOURCE_DIR/assets/dot.png" || fail "the installed sheet is not assets/dot.png"

mkdir "$WORK/elsewhere"
(cd "$SOURCE_DIR" && "$BUILD/tools/dots_render" --variant fixed --output "$WORK/expected.png") || fail "dots_render failed"
(cd "$WORK/elsewhere" && "$prefix/bin/dots_render" --variant fixed --output "$WORK/installed.png") ||
    fail "the installed dots_render did not run from an empty directory"
"$CHECK" same "$WORK/installed.png" "$WORK/expected.png" 40 || fail "the installed dots_render draws another picture"

# The windowed program, installed, from an empty directory.
start_x
start_program "$prefix/bin/dots_fixed" "$WORK/elsewhere"
win=$(find_window "$TITLE")
sleep 3
win=$(find_window "$TITLE")  # SDL may have replaced its first window
"$XTOOL" capture "$win" "$WORK/window.png" || fail "capture failed"
"$CHECK" same --colour "$WORK/window.png" "$WORK/expected.png" 40 >/dev/null || fail "the installed dots_fixed shows another picture"
press_to_end Escape "$TITLE" 30
[ "$STATUS" = 0 ] || fail "the installed dots_fixed: Escape gave status $STATUS"

# The working directory's sheet first: an undecodable one there wins over the installed one.
mkdir -p "$WORK/garbage/assets"
echo "not an image" >"$WORK/garbage/assets/dot.png"
status=0
(cd "$WORK/garbage" && "$prefix/bin/dots_render" --variant fixed --output "$WORK/g.png") 2>"$WORK/stderr" || status=$?
[ "$status" = 1 ] && grep -qx "Cannot decode image: assets/dot.png" "$WORK/stderr" ||
    fail "the working directory's sheet was not taken first (status $status): $(head -n1 "$WORK/stderr")"

# Beside the program, away from any prefix; then nowhere.
mkdir -p "$WORK/beside/assets"
cp "$prefix/bin/dots_render" "$WORK/beside/"
cp "$SOURCE_DIR/assets/dot.png" "$WORK/beside/assets/"
(cd "$WORK/elsewhere" && "$WORK/beside/dots_render" --variant fixed --output "$WORK/beside.png") ||
    fail "a dots_render with assets/ beside it did not find the sheet"
"$CHECK" same "$WORK/beside.png" "$WORK/expected.png" 40 || fail "the sheet beside the program gave another picture"
rm "$WORK/beside/assets/dot.png"
status=0
(cd "$WORK/elsewhere" && "$WORK/beside/dots_render" --variant fixed --output "$WORK/none.png") >/dev/null 2>"$WORK/stderr" ||
    status=$?
printf '%s\n' "File not found: assets/dot.png" "Looked for it at:" "  assets/dot.png" \
    "  $WORK/beside/assets/dot.png" "  $DATADIR/assets/dot.png" >"$WORK/expected-message"
[ "$status" = 1 ] || fail "without a sheet anywhere: status $status, not 1"
cmp -s "$WORK/stderr" "$WORK/expected-message" ||
    fail "without a sheet anywhere it said:$(printf '\n%s' "$(cat "$WORK/stderr")")"
[ -e "$WORK/none.png" ] && fail "without a sheet a picture was written"
echo "PASS: installed into a temporary prefix, the programs find their sheet from anywhere"
