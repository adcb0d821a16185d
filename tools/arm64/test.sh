#!/usr/bin/env bash
# The ARM64 build, end to end, on an x86-64 machine: installs the cross compiler, qemu and
# the arm64 libraries (tools/arm64/setup.sh), cross-builds with the "arm64" preset, runs the
# unit tests under qemu-aarch64 (the pinned digests among them), then renders both programs'
# frames with the arm64 dots_render, still and at turned angles, and compares them with the
# x86-64 build's, rows 40 down (above them the timing text), all four bytes, and their
# digests. Any differing pixel or digest fails the test.
# The emulator's timing means nothing: no speed is measured here.
#
#   tools/arm64/test.sh          (DOTS_ARM64_KEEP=1 keeps the pictures and logs)
# ./dots test runs it through CTest (ctest --preset legs -L arm64), which gives it the native
# tools (DOTS_RENDER, IMAGE_CHECK); run by hand, it builds them with the release preset.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tools/lib.sh" arm64
leg_begin

bash "$here/setup.sh"
cd "$repo"
t0=$SECONDS
say "cross-build and unit tests under qemu"
configure_preset arm64 build/arm64
cmake --build --preset arm64 -j "$jobs"
ctest --preset arm64
timed "cross-build and unit tests under qemu" $((SECONDS - t0))
t0=$SECONDS
native_tools
timed "the x86-64 side of the comparison" $((SECONDS - t0))

t0=$SECONDS
qemu=(qemu-aarch64 -L /)
arm=$repo/build/arm64
# 0.800104558 is an angle where a C library's cosf would give another picture.
for v in fixed float; do
  for a in 0 0.800104558 2.5 -1.25 4; do
    arm_digest=$("${qemu[@]}" "$arm/tools/dots_render" --variant "$v" --ticks 2 --angle "$a" --raw --digest \
      --output "$work/arm64-$v-$a.png" 2>>"$work/logs/render.log" || true)
    x86_digest=$("$DOTS_RENDER" --variant "$v" --ticks 2 --angle "$a" --raw --digest --output "$work/x86-$v-$a.png")
    check "$v --angle $a: the arm64 picture equals the x86-64 one below row 40, with one digest" \
      same_frame "$work/arm64-$v-$a.png" "$work/x86-$v-$a.png" "$arm_digest" "$x86_digest"
  done
done
timed "frames against x86-64" $((SECONDS - t0))
leg_end
