#!/usr/bin/env bash
# Every tool and both programs read their arguments one way: --help and -h print the usage
# on standard output with status 0, --version the project's version and the form sets
# that run here; a bad argument gives a one-line error and the usage on standard error,
# status 2, and nothing done (no window, no start line, no file).
# usage: tool_args.sh VERSION DOTS_FIXED DOTS_FLOAT DOTS_RENDER MAKE_SHEET DOTS_BENCH PIXMAN_COMPARE
# (either of the last two "-" where the build has none)
set -u
VERSION=$1
FIXED=$2
FLOAT=$3
RENDER=$4
SHEET=$5
BENCH=${6#-}
PIXMAN=${7#-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# refused MESSAGE COMMAND...: status 2, "NAME: ...MESSAGE..." as the first line of standard
# error, the usage after it, nothing on standard output.
refused() {
    local message=$1 status=0 name
    shift
    name=$(basename "$1")
    "$@" >"$out/stdout" 2>"$out/stderr" </dev/null || status=$?
    if [ "$status" != 2 ]; then
        fail "'$*' ended with status $status, not 2"
    elif ! head -n1 "$out/stderr" | grep -qF -- "$name: " || ! head -n1 "$out/stderr" | grep -qF -- "$message"; then
        fail "'$*' did not say '$name: ...$message...' first: $(head -n1 "$out/stderr")"
    elif ! grep -q "^usage: $name" "$out/stderr"; then
        fail "'$*' gave no usage after its error"
    elif [ -s "$out/stdout" ]; then
        fail "'$*' wrote to standard output: $(head -n1 "$out/stdout")"
    fi
}

cd "${SOURCE_DIR:?}"
png=$out/x.png
# One line a case: the message, then the command.
refused "--variant is required" "$RENDER" --output "$png"
refused "unknown variant 'bogus'" "$RENDER" --variant bogus --output "$png"
refused "unknown variant ''" "$RENDER" --variant= --output "$png"
refused "--output or --digest is required" "$RENDER" --variant fixed
refused "--output wants a file name" "$RENDER" --variant fixed --output=
refused "--ticks wants a whole number from 1 to 1000000, not '0'" "$RENDER" --variant fixed --ticks 0 --output "$png"
refused "--ticks wants a whole number from 1 to 1000000, not '3x'" "$RENDER" --variant fixed --ticks 3x --output "$png"
refused "--ticks wants a whole number from 1 to 1000000, not '-1'" "$RENDER" --variant fixed --ticks -1 --output "$png"
refused "--ticks wants a whole number from 1 to 1000000, not ''" "$RENDER" --variant fixed --ticks= --output "$png"
refused "--ticks wants a whole number from 1 to 1000000, not ' 2'" "$RENDER" --variant fixed --ticks " 2" --output "$png"
refused "--ticks needs a value" "$RENDER" --variant fixed --ticks
refused "--ticks needs a value" "$RENDER" --variant fixed --ticks --opaque --output "$png"
refused "--angle needs a value" "$RENDER" --variant fixed --output "$png" --angle
refused "--angle wants radians" "$RENDER" --variant fixed --output "$png" --angle 1e99x
refused "--angle wants radians" "$RENDER" --variant fixed --output "$png" --angle 1e99
refused "--angle wants radians" "$RENDER" --variant fixed --output "$png" --angle abc
refused "--angle wants radians" "$RENDER" --variant fixed --output "$png" --angle nan
refused "--opaque takes no value" "$RENDER" --variant fixed --output "$png" --opaque=yes
refused "--digest takes no value" "$RENDER" --variant fixed --digest=yes
refused "--digest is of one picture: not with --frames" "$RENDER" --variant fixed --frames 2 --digest --output "$out/rec"
refused "--digest and --output - both write to standard output" "$RENDER" --variant fixed --digest --output -
refused "--raw and --opaque ask for two different pictures" "$RENDER" --variant fixed --raw --opaque --output "$png"
refused "--spin is for a recording: give --frames N too" "$RENDER" --variant fixed --spin --output "$png"
refused "--fps is for a recording: give --frames N too" "$RENDER" --variant fixed --fps 30 --output "$png"
refused "--frames wants a whole number from 1 to 100000, not '0'" "$RENDER" --variant fixed --frames 0 --output "$out/rec"
refused "--frames wants a whole number from 1 to 100000, not '100001'" "$RENDER" --variant fixed --frames 100001 --output "$out/rec"
refused "--fps wants a whole number from 1 to 1000, not '0'" "$RENDER" --variant fixed --frames 2 --fps 0 --output "$out/rec"
refused "--fps wants a whole number from 1 to 1000, not '29.97'" "$RENDER" --variant fixed --frames 2 --fps 29.97 --output "$out/rec"
refused "--spin wants radians per second, a number from 0 to 100, not '200'" "$RENDER" --variant fixed --frames 2 --spin 200 --output "$out/rec"
refused "--ticks and --frames both say how many ticks: give one" "$RENDER" --variant fixed --frames 2 --ticks 2 --output "$out/rec"
refused "--frames writes numbered files: --output wants a directory, not -" "$RENDER" --variant fixed --frames 2 --output -
refused "unknown argument '--frobnicate'" "$RENDER" --frobnicate
refused "unknown argument 'extra'" "$RENDER" --variant fixed --output "$png" extra
[ -e "$png" ] || [ -e "$out/rec" ] && fail "a refused dots_render wrote $png or $out/rec"
if [ -n "$BENCH" ]; then
    refused "unknown variant 'bogus'" "$BENCH" --variant bogus
    refused "--ticks wants a whole number from 1 to 10000000, not '0'" "$BENCH" --ticks 0
    refused "--ticks wants a whole number from 1 to 10000000, not '2x'" "$BENCH" --ticks=2x
    refused "--warmup wants a whole number from 1 to 10000000, not '-1'" "$BENCH" --warmup -1
    refused "--warmup needs a value" "$BENCH" --warmup
    refused "--spin takes no value" "$BENCH" --spin=0.5
    refused "unknown argument 'extra'" "$BENCH" extra
    refused "--compare wants two result files, A.json and B.json" "$BENCH" --compare a.json
    refused "--compare wants two result files, A.json and B.json" "$BENCH" --compare a.json b.json c.json
    refused "--compare prints a comparison and takes nothing else" "$BENCH" --compare a.json b.json --json
    refused "--input names a result to chart: give --chart FILE.svg too" "$BENCH" --input a.json
    refused "--chart wants a file name" "$BENCH" --chart=
    refused "--chart needs a value" "$BENCH" --chart
fi
refused "the sheet's file name is required" "$SHEET"
refused "unknown argument '$out/c.png'" "$SHEET" "$out/a.png" "$out/b.png" "$out/c.png"
refused "unknown argument '--frobnicate'" "$SHEET" --frobnicate
# One file for both outputs, however spelled, would hold only the preview.
mkdir "$out/d"
refused "the sheet and the preview would be the same file, '$out/a.png'" "$SHEET" "$out/a.png" "$out/a.png"
refused "the sheet and the preview would be the same file, '$out/d/../a.png'" "$SHEET" "$out/./a.png" "$out/d/../a.png"
(cd "$out" && refused "the sheet and the preview would be the same file, '$out/a.png'" "$SHEET" a.png "$out/a.png")
[ -e "$out/a.png" ] && fail "a refused make_sheet wrote a file"
for program in "$FIXED" "$FLOAT"; do
    refused "--spin wants radians per second, a number from 0 to 100, not 'abc'" "$program" --spin abc
    refused "--spin wants radians per second, a number from 0 to 100, not '-1'" "$program" --spin=-1
    refused "--spin wants radians per second, a number from 0 to 100, not '-0.5'" "$program" --spin -0.5
    refused "--spin wants radians per second, a number from 0 to 100, not ''" "$program" --spin=
    refused "--spin wants radians per second, a number from 0 to 100, not '1e99x'" "$program" --spin 1e99x
    refused "--spin wants radians per second, a number from 0 to 100, not '101'" "$program" --spin 101
    refused "--no-vsync takes no value" "$program" --no-vsync=1
    refused "--hud takes no value" "$program" --hud=1
    refused "unknown argument '--fullscreen'" "$program" --fullscreen
    refused "unknown argument 'extra'" "$program" --spin 0.5 extra
    refused "unknown argument '-x'" "$program" -x
done
if [ -n "$PIXMAN" ]; then
    refused "unknown argument '--frobnicate'" "$PIXMAN" --frobnicate 3
    refused "--rounds wants a whole number from 1 to 1000000, not '2x'" "$PIXMAN" --rounds 2x
    refused "--rounds wants a whole number from 1 to 1000000, not '-1'" "$PIXMAN" --rounds -1
    refused "--rounds wants a whole number from 1 to 1000000, not ''" "$PIXMAN" --rounds=
    refused "--rounds needs a value" "$PIXMAN" --rounds
fi

# --help, -h and --version: standard output, status 0, nothing on standard error. The
# version is the CMake project's; the form sets named are this build's.
tools=("$FIXED" "$FLOAT" "$RENDER" "$SHEET")
[ -n "$BENCH" ] && tools+=("$BENCH")
[ -n "$PIXMAN" ] && tools+=("$PIXMAN")
for tool in "${tools[@]}"; do
    name=$(basename "$tool")
    for flag in --help -h; do
        if ! "$tool" "$flag" >"$out/stdout" 2>"$out/stderr" </dev/null; then
            fail "$name $flag: status not 0"
        elif ! head -n1 "$out/stdout" | grep -q "^usage: $name" || [ -s "$out/stderr" ]; then
            fail "$name $flag: no usage on standard output, or something on standard error"
        fi
    done
    if ! "$tool" --version >"$out/stdout" 2>"$out/stderr" </dev/null; then
        fail "$name --version: status not 0"
    else
        [ "$(head -n1 "$out/stdout")" = "$name $VERSION" ] ||
            fail "$name --version said '$(head -n1 "$out/stdout")', not '$name $VERSION'"
        grep -qE "^form sets run here: reference( [a-z0-9]+)*; .*in use: [a-z0-9]+$" "$out/stdout" ||
            fail "$name --version names no form sets: $(sed -n 2p "$out/stdout")"
    fi
    DOTS_REFERENCE=1 "$tool" --version | grep -q "in use: reference$" ||
        fail "$name --version with DOTS_REFERENCE=1 does not say the reference forms are in use"
done
# The version's form sets are the ones dots_bench reports running.
if [ -n "$BENCH" ]; then
    in_use=$("$BENCH" --version | sed -n 's/.*in use: //p')
    "$BENCH" --variant fixed --ticks 1 --warmup 1 | head -n1 | grep -qF "paths: $in_use;" ||
        fail "dots_bench --version says '$in_use' is in use, its table says otherwise"
fi

# --name=VALUE is --name VALUE; "--" ends the options.
"$RENDER" --variant fixed --ticks 2 --output "$out/spaced.png" &&
    "$RENDER" --variant=fixed --ticks=2 --output="$out/joined.png" || fail "a good dots_render run failed"
"${IMAGE_CHECK:?}" same "$out/spaced.png" "$out/joined.png" 40 >/dev/null ||
    fail "--name=VALUE gave another picture than --name VALUE"
(cd "$out" && "$SHEET" -- --help) && [ -s "$out/--help" ] || fail "make_sheet -- --help did not write a file named --help"
"$SHEET" "$out/sheet.png" && "$IMAGE_CHECK" same "$out/sheet.png" assets/dot.png 0 ||
    fail "make_sheet did not make the committed sheet"

[ "$failures" = 0 ] && echo "PASS: every tool and program reads its arguments the one way"
exit "$failures"
