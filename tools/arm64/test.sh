#!/usr/bin/env bash
# The ARM64 build, end to end, on an x86-64 machine: installs the cross compiler, qemu and
# the arm64 libraries (tools/arm64/setup.sh), cross-builds with the "arm64" preset, runs the
# unit tests under qemu-aarch64, then renders the first ticks of both programs with the
# arm64 dots_render and compares them with the x86-64 build's, rows 40 down (above them the
# timing text), all four bytes. Any differing pixel fails the test, and the cloud of each
# build is compared so that the log says whether sinf/cosf results are behind it.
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
for v in fixed float; do
  "${qemu[@]}" "$arm/tools/dots_render" --variant "$v" --ticks 2 --raw --output "$work/arm64-$v.png"
  "$native/tools/dots_render" --variant "$v" --ticks 2 --raw --output "$work/x86-$v.png"
  differing=$("$native/tools/cross_check" pixels "$work/arm64-$v.png" "$work/x86-$v.png" 40 720)
  if [[ $differing == 0 ]]; then
    say "ok   $v: the arm64 picture equals the x86-64 one below row 40"
  else
    say "FAIL $v: $differing pixels differ below row 40"
    failed=1
  fi
done
if ((failed)); then
  # Whether the two builds' clouds differ, and if so in which sine and cosine results.
  "${qemu[@]}" "$arm/tools/cross_check" dump "$work/cloud-arm64.bin"
  "$native/tools/cross_check" dump "$work/cloud-x86.bin"
  "$native/tools/cross_check" compare "$work/cloud-x86.bin" "$work/cloud-arm64.bin" || true
  exit 1
fi
say "passed in $((SECONDS - t_start)) s"
