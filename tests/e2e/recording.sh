#!/usr/bin/env bash
# dots_render's pictures and recordings: opaque by default as a window shows them, --raw
# every byte as in memory (alpha included), --opaque the default; --output - the same PNG
# on standard output; --frames N --spin RATE [--fps F] N numbered PNGs that two runs write
# byte for byte alike, the first the still picture, each a turn of RATE/F further, their
# statistics read off the fixed clock.
# usage: recording.sh DOTS_RENDER IMAGE_CHECK
set -u
RENDER=$1
CHECK=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "${SOURCE_DIR:?}"

for v in fixed float; do
    "$RENDER" --variant "$v" --output "$out/$v.png" && "$RENDER" --variant "$v" --opaque --output "$out/$v-opaque.png" &&
        "$RENDER" --variant "$v" --raw --output "$out/$v-raw.png" || fail "$v: dots_render failed"
    "$CHECK" opaque "$out/$v.png" >/dev/null || fail "$v: the default picture is not opaque"
    "$CHECK" same "$out/$v.png" "$out/$v-opaque.png" 40 >/dev/null || fail "$v: --opaque is not the default"
    "$CHECK" opaque "$out/$v-raw.png" >/dev/null && fail "$v: --raw made every pixel opaque"
    "$CHECK" same --colour "$out/$v.png" "$out/$v-raw.png" 40 >/dev/null || fail "$v: --raw has other colours"
    "$RENDER" --variant "$v" --raw --output - >"$out/$v-stdout.png" || fail "$v: --output - failed"
    "$CHECK" same "$out/$v-stdout.png" "$out/$v-raw.png" 40 >/dev/null ||
        fail "$v: --output - wrote another picture than the file"

    for run in 1 2; do
        "$RENDER" --variant "$v" --frames 6 --spin 2 --fps 25 --output "$out/$v-rec$run/" ||
            fail "$v: recording $run failed"
    done
    [ "$(ls "$out/$v-rec1")" = "$(printf 'frame-%05d.png\n' 1 2 3 4 5 6)" ] ||
        fail "$v: the recording holds $(ls "$out/$v-rec1" | tr '\n' ' ')"
    for f in "$out/$v-rec1"/*.png; do
        cmp -s "$f" "$out/$v-rec2/$(basename "$f")" || fail "$v: $(basename "$f") differs between two runs"
    done
    "$CHECK" same "$out/$v-rec1/frame-00001.png" "$out/$v.png" 40 >/dev/null ||
        fail "$v: the first frame is not the still picture"
    for k in 2 3 4 5 6; do
        "$CHECK" differs "$out/$v-rec1/frame-0000$((k - 1)).png" "$out/$v-rec1/frame-0000$k.png" 40 >/dev/null ||
            fail "$v: frame $k did not turn"
    done
    # Turned five steps of 2/25 rad by the sixth frame, which in floats land on 0.4 exactly:
    # dots_render --angle 0.4 draws that turn.
    "$RENDER" --variant "$v" --angle 0.4 --output "$out/$v-0.4.png" || fail "$v: --angle 0.4 failed"
    "$CHECK" same --colour "$out/$v-rec1/frame-00006.png" "$out/$v-0.4.png" 40 >/dev/null ||
        fail "$v: frame 6 is not the cloud turned by 0.4 rad"
    text=$("$CHECK" text "$out/$v-rec1/frame-00006.png")
    grep -qx "transform:  0.0000" <<<"$text" || fail "$v: the stage times are not the fixed clock's: $text"
    # From 100 ms and 1 frame a second, five frames of 40 ms: 100 * 0.98^5 + 40 * (1 - 0.98^5)
    # and 1 * 0.98^5 + 25 * (1 - 0.98^5), as the print of the sixth tick shows them.
    grep -q "smooth: 94.2 fps:  3.3 peak:  3.31" <<<"$text" || fail "$v: the frame time is not 1/25 s: $text"
    "$RENDER" --variant "$v" --frames 2 --raw --output "$out/$v-raw-rec" || fail "$v: a raw recording failed"
    "$CHECK" opaque "$out/$v-raw-rec/frame-00002.png" >/dev/null && fail "$v: --raw recorded opaque frames"
done

# Refusals: a terminal for standard output (when script(1) can give one), a file where
# the directory should be.
if command -v script >/dev/null; then
    script -qec "$RENDER --variant fixed --output -" /dev/null >"$out/tty.log" 2>&1
    grep -q "standard output is a terminal" "$out/tty.log" || fail "--output - on a terminal: $(head -n1 "$out/tty.log")"
fi
touch "$out/file"
"$RENDER" --variant fixed --frames 2 --output "$out/file" 2>"$out/stderr" && fail "--frames into a file succeeded"
grep -q "cannot make the directory $out/file" "$out/stderr" || fail "--frames into a file: $(cat "$out/stderr")"

[ "$failures" = 0 ] && echo "PASS: dots_render opaque, --raw, --output -, and --frames twice alike"
exit "$failures"
