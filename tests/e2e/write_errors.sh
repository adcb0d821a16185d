#!/usr/bin/env bash
# A write that fails is an error: the message names the file, the status is 1, and no
# file (nor any part of one) is left under the requested name or beside it. Cases: a full
# device, a directory the user cannot write, a file the user may not write (which must
# stay as it was), a file size limit that cuts the write short (over an older file, which
# must stay as it was), and standard output on a full device. And a write keeps no rule a
# plain write does not: a name of 255 bytes, the longest the file system allows, is written.
# usage: write_errors.sh DOTS_RENDER MAKE_SHEET DOTS_FIXED DOTS_BENCH PIXMAN_COMPARE
# (either of the last two "-" where the build has none)
set -u
RENDER=$1
SHEET=$2
FIXED=$3
BENCH=${4#-}
PIXMAN=${5#-}
out=$(mktemp -d)
trap 'chmod -R u+rwx "$out"; rm -rf "$out"' EXIT
chmod 755 "$out"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# fails_with MESSAGE COMMAND...: status 1 and MESSAGE on standard error.
fails_with() {
    local message=$1 status=0
    shift
    "$@" >/dev/null 2>"$out/stderr" </dev/null || status=$?
    if [ "$status" != 1 ]; then
        fail "'$*' ended with status $status, not 1"
    elif ! grep -qF -- "$message" "$out/stderr"; then
        fail "'$*' did not say '$message': $(head -n2 "$out/stderr")"
    fi
}
# only_files DIR NAME...: DIR holds exactly these names (hidden ones included).
only_files() {
    local dir=$1 listed
    shift
    listed=$(cd "$dir" && ls -A | sort | tr '\n' ' ')
    [ "$listed" = "$(printf '%s\n' "$@" | sed '/^$/d' | sort | tr '\n' ' ')" ] ||
        fail "$dir holds '$listed', not '$*'"
}

cd "${SOURCE_DIR:?}"
# A full device: written directly, the failure seen at the write or the close.
fails_with "dots_render: cannot write /dev/full: No space left on device" "$RENDER" --variant fixed --output /dev/full
fails_with "make_sheet: cannot write /dev/full: No space left on device" "$SHEET" /dev/full
fails_with "make_sheet: cannot write /dev/full: No space left on device" "$SHEET" "$out/ok.png" /dev/full
rm -f "$out/ok.png"
stdout_full() { "$@" >/dev/full; }
if [ -n "$BENCH" ]; then
    fails_with "dots_bench: cannot write standard output: No space left on device" \
        stdout_full "$BENCH" --ticks 1 --warmup 1 --json
    fails_with "dots_bench: cannot write standard output: No space left on device" \
        stdout_full "$BENCH" --ticks 1 --warmup 1
    fails_with "dots_bench: cannot write /dev/full: No space left on device" \
        "$BENCH" --ticks 1 --warmup 1 --variant fixed --chart /dev/full
    fails_with "dots_render: cannot write standard output: No space left on device" \
        stdout_full "$RENDER" --variant fixed --output -
fi
[ -n "$PIXMAN" ] && fails_with "pixman_compare: cannot write standard output" stdout_full "$PIXMAN" --rounds 1
for tool in "$RENDER" "$SHEET" "$FIXED" ${BENCH:+"$BENCH"} ${PIXMAN:+"$PIXMAN"}; do
    fails_with "$(basename "$tool"): cannot write standard output" stdout_full "$tool" --help
    fails_with "$(basename "$tool"): cannot write standard output" stdout_full "$tool" --version
done

# A directory that does not exist, and one the user may not write (as user nobody when we
# are root, whom permissions do not stop).
fails_with "dots_render: cannot write $out/missing/x.png: No such file or directory" \
    "$RENDER" --variant fixed --output "$out/missing/x.png"
mkdir "$out/locked"
chmod 555 "$out/locked"
as_user=()
if [ "$(id -u)" = 0 ]; then
    if command -v setpriv >/dev/null && getent passwd nobody >/dev/null; then
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    else
        echo "SKIP: the unwritable directory (root, and no setpriv or no user nobody)"
    fi
fi
if [ "$(id -u)" != 0 ] || [ ${#as_user[@]} -gt 0 ]; then
    fails_with "dots_render: cannot write $out/locked/x.png: Permission denied" \
        "${as_user[@]}" "$RENDER" --variant fixed --output "$out/locked/x.png"
    fails_with "make_sheet: cannot write $out/locked/s.png: Permission denied" "${as_user[@]}" "$SHEET" "$out/locked/s.png"
    only_files "$out/locked"

    # A file of the user's own that the user may not write, in a directory the user may:
    # refused as a plain write would be, and left as it was.
    mkdir "$out/mine"
    echo "the protected picture" >"$out/mine/x.png"
    echo "the protected sheet" >"$out/mine/s.png"
    chmod 444 "$out/mine/x.png" "$out/mine/s.png"
    [ ${#as_user[@]} -gt 0 ] && chown -R nobody:nogroup "$out/mine"
    fails_with "dots_render: cannot write $out/mine/x.png: Permission denied" \
        "${as_user[@]}" "$RENDER" --variant fixed --output "$out/mine/x.png"
    fails_with "make_sheet: cannot write $out/mine/s.png: Permission denied" "${as_user[@]}" "$SHEET" "$out/mine/s.png"
    [ "$(cat "$out/mine/x.png")" = "the protected picture" ] || fail "dots_render replaced a file its user may not write"
    [ "$(cat "$out/mine/s.png")" = "the protected sheet" ] || fail "make_sheet replaced a file its user may not write"
    only_files "$out/mine" x.png s.png
fi

# A write cut short by the file size limit (the signal ignored, so the write itself fails),
# over an older file of the same name: the older file stays whole and nothing is left
# beside it.
mkdir "$out/limited"
echo "the older picture" >"$out/limited/x.png"
echo "the older sheet" >"$out/limited/s.png"
limited() { (ulimit -f 8 && trap '' XFSZ && exec "$@"); }
fails_with "dots_render: cannot write $out/limited/x.png: File too large" \
    limited "$RENDER" --variant fixed --output "$out/limited/x.png"
fails_with "make_sheet: cannot write $out/limited/s.png: File too large" limited "$SHEET" "$out/limited/s.png"
[ "$(cat "$out/limited/x.png")" = "the older picture" ] || fail "a failed dots_render write changed the older file"
[ "$(cat "$out/limited/s.png")" = "the older sheet" ] || fail "a failed make_sheet write changed the older file"
only_files "$out/limited" x.png s.png

# And a write that succeeds replaces the older file, leaving nothing else.
"$RENDER" --variant fixed --output "$out/limited/x.png" || fail "dots_render over an older file failed"
[ "$(head -c 4 "$out/limited/x.png" | tail -c 3)" = PNG ] || fail "dots_render did not replace the older file"
only_files "$out/limited" x.png s.png

# The longest name the file system allows, new and over an older file.
longest=$(printf 'n%.0s' $(seq 251)).png
mkdir "$out/long"
"$RENDER" --variant fixed --output "$out/long/$longest" || fail "dots_render could not write a 255-byte name"
"$SHEET" "$out/long/$longest" || fail "make_sheet could not write over a 255-byte name"
"${IMAGE_CHECK:?}" same "$out/long/$longest" assets/dot.png 0 >/dev/null || fail "the 255-byte name does not hold the sheet"
only_files "$out/long" "$longest"

[ "$failures" = 0 ] && echo "PASS: every failed write is an error, and leaves no file"
exit "$failures"
