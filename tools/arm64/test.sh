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
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
t_start=$SECONDS
say() { printf "arm64 [%4d s]: %s\n" $((SECONDS - t_start)) "$*" >&2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/dots-arm64.XXXXXX")
cleanup() {
  local rc=$?
  if ((rc)) || [[ ${DOTS_ARM64_KEEP:-0} == 1 ]]; then say "pictures and logs kept in $work"; else rm -rf "$work"; fi
  exit "$rc"
}
trap cleanup EXIT

bash "$here/setup.sh"
cd "$repo"
say "cross-build and unit tests under qemu"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} cmake --workflow --preset arm64
say "the x86-64 side of the comparison"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target dots_render cross_check >/dev/null

qemu=(qemu-aarch64 -L /)
native=$repo/build/release
arm=$repo/build/arm64
failed=0
# 0.800104558 is an angle where a C library's cosf would give another picture.
angles=(0 0.800104558 2.5 -1.25 4)
for v in fixed float; do
  for a in "${angles[@]}"; do
    arm_digest=$("${qemu[@]}" "$arm/tools/dots_render" --variant "$v" --ticks 2 --angle "$a" --raw --digest \
      --output "$work/arm64-$v-$a.png")
    x86_digest=$("$native/tools/dots_render" --variant "$v" --ticks 2 --angle "$a" --raw --digest --output "$work/x86-$v-$a.png")
    differing=$("$native/tools/cross_check" pixels "$work/arm64-$v-$a.png" "$work/x86-$v-$a.png" 40 720)
    if [[ $differing == 0 && -n $arm_digest && $arm_digest == "$x86_digest" ]]; then
      say "ok   $v --angle $a: the arm64 picture equals the x86-64 one below row 40, digest $arm_digest"
    else
      say "FAIL $v --angle $a: $differing pixels differ below row 40; digests $arm_digest (arm64), $x86_digest (x86-64)"
      failed=1
    fi
  done
done
((failed == 0)) || exit 1
say "passed in $((SECONDS - t_start)) s"
