#!/usr/bin/env bash
# image_check answers each question right on small pictures made to differ in one byte: the
# alpha or the colour of one pixel, the row it lies in, the size; rows outside the picture,
# a file that is missing or no picture, and a bad argument are "cannot say" (status 2),
# never a yes.
# usage: image_check.sh IMAGE_CHECK
set -u
CHECK=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 4 x 3 RGBA pictures: "base" black in rows 0 and 1 but for a white pixel at (1, 1), row 2
# coloured; "alpha" the same with one alpha byte of row 2 changed; "colour" with one colour
# byte of row 0 changed; "near" with the white pixel one step below white; "wide" 5 x 3.
python3 - "$out" <<'PY' || exit 1
import struct, sys, zlib

def png(path, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

def base(width=4):
    black = (0, 0, 0, 255)
    rows = [[black] * width, [black] * width, [(40 * x, 90, 200, 255) for x in range(width)]]
    rows[1][1] = (255, 255, 255, 255)
    return rows

out = sys.argv[1]
png(out + "/base.png", base())
rows = base(); rows[2][3] = (120, 90, 200, 254); png(out + "/alpha.png", rows)
rows = base(); rows[0][2] = (0, 0, 1, 255); png(out + "/colour.png", rows)
rows = base(); rows[1][1] = (255, 255, 254, 255); png(out + "/near.png", rows)
png(out + "/wide.png", base(5))
open(out + "/garbage.png", "wb").write(b"\x89PNG\r\n\x1a\n not a picture")
PY

# expect STATUS ARGUMENT...: image_check ARGUMENT... ends with STATUS.
expect() {
    local want=$1 got=0
    shift
    "$CHECK" "$@" >"$out/said" 2>&1 || got=$?
    [ "$got" = "$want" ] || fail "image_check $*: status $got, not $want ($(head -c 200 "$out/said"))"
}
cd "$out"
while read -r want args; do
    [ -n "$want" ] && [ "${want#\#}" = "$want" ] || continue
    # shellcheck disable=SC2086
    expect "$want" $args
done <<'CASES'
# every byte, or the colour alone
0 same base.png base.png 0
1 same base.png alpha.png 0
0 same --colour base.png alpha.png 0
1 same --colour base.png colour.png 0
0 differs base.png alpha.png 0
1 differs --colour base.png alpha.png 0
1 differs base.png base.png 0
# only the rows asked about
0 same base.png alpha.png 0 2
1 same base.png alpha.png 2
0 same base.png colour.png 1
1 same base.png colour.png 0 1
0 differs base.png colour.png 0 1
1 differs base.png colour.png 1 3
# two sizes are neither the same nor a difference
1 same base.png wide.png 0
1 differs base.png wide.png 0
# what cannot be answered
2 same base.png missing.png 0
2 differs base.png garbage.png 0
2 same base.png base.png 0 4
2 same base.png base.png 3
2 same base.png base.png -1
2 same base.png base.png 1x
2 differs --color base.png alpha.png 0
2 same base.png base.png
2 nonblack missing.png 0
2 black base.png 2 1
2 line base.png 0
2 frobnicate base.png
# colour, black rows and white text
0 nonblack base.png 0
0 nonblack base.png 1 2
1 nonblack base.png 0 1
0 black base.png 0 1
1 black base.png 0 2
0 white base.png 1 2
1 white base.png 2 3
1 white near.png 0 3
0 opaque base.png
1 opaque alpha.png
CASES

# What it counted, said on one line.
"$CHECK" same base.png alpha.png 0 >"$out/said"
grep -qx "1 pixels differ in rows 0 to 2" "$out/said" || fail "same said: $(cat "$out/said")"
"$CHECK" same --colour base.png colour.png 0 2 >"$out/said"
grep -qx "1 pixels differ in rows 0 to 1 (colour only)" "$out/said" || fail "same --colour said: $(cat "$out/said")"

[ "$failures" = 0 ] && echo "PASS: image_check's answers on pictures one byte apart"
[ "$failures" = 0 ]
