#!/usr/bin/env bash
# The Windows build, end to end: builds the static dependencies (cached), cross-builds
# dots_fixed.exe, dots_float.exe and dots_render.exe with the "windows" preset, and runs
# them under wine on a private Xvfb display:
#   - both programs start, open "Quenlow_v2019.01", write "application started." to the
#     console they open, present frames, and end on Escape with status 0;
#   - without the sprite sheet both show the "ERROR" box with "File not found:
#     assets/dot.png" over their window and end with status 1 once it is answered;
#   - dots_render.exe's frames of each variant, still and at turned angles, equal the Linux
#     build's below the statistics rows, all four bytes, and have the same digests;
#   - --help, --version and refusals reach the console the program was started from, or
#     a box when there is none; the sheet search names only Windows places; every shipped
#     .exe carries the icon, the version information and the DPI-aware manifest;
#   - cpack's zip holds the four programs, the sheet, README-windows.txt and the licences;
#     unpacked into an empty directory, its programs run from there and from elsewhere.
# Installs wine, Xvfb and xdotool with apt when missing. Exits non-zero on any failure.
# The checks themselves are tools/windows/checks.py's.
#
#   tools/windows/test.sh            (DOTS_WINDOWS_KEEP=1 keeps the scratch directory)
# ./dots test runs it through CTest (ctest --preset legs -L windows), which gives it the native
# tools (DOTS_RENDER, IMAGE_CHECK, XTOOL); run by hand, it builds them with the release preset.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tools/lib.sh" windows
leg_begin

# The Linux side's release preset has the tests (and xtool), so it needs GoogleTest too.
install_missing --no-recommends wine wine64 xvfb xdotool cmake g++ make libsdl2-dev libfreeimage-dev nlohmann-json3-dev \
  libgtest-dev libx11-dev python3

t0=$SECONDS
prefix=$("$here/build-deps.sh" | tail -n 1)
[[ -d $prefix ]] || die "build-deps.sh gave no prefix"
deps=$((SECONDS - t0))

t0=$SECONDS
cd "$repo"
export DOTS_WINDEPS_PREFIX=$prefix  # read by the windows preset
log=$work/logs/windows-build.log
run "$log" configure_preset windows build/windows "$prefix" || die "configuring the windows preset failed"
run "$log" cmake --build --preset windows -j "$jobs" || die "the Windows build failed"
build=$((SECONDS - t0))

t0=$SECONDS
native_tools
native=$((SECONDS - t0))

python3 "$here/checks.py" --work "$work" --windows-build "$repo/build/windows" --dots-render "$DOTS_RENDER" \
  --image-check "$IMAGE_CHECK" --xtool "$XTOOL" --jobs "$jobs" --elapsed $((SECONDS - lib_start)) \
  --timing "dependencies (cached after once)=$deps" --timing "configure and build (windows)=$build" \
  --timing "Linux dots_render, image_check, xtool=$native"
