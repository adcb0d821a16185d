#!/usr/bin/env bash
# Installs what the aarch64 cross-build (preset arm64) and its emulated test run need:
# Debian's aarch64 cross compiler, qemu's user-mode emulator, and the arm64 builds of the
# libraries the project links, installed through dpkg multiarch beside the amd64 ones.
# Safe to run again: it installs only what is missing (tools/lib.sh says when it refreshes
# the package lists; always when arm64 was just enabled).
#
# Why multiarch and not a private sysroot of unpacked arm64 .debs: every arm64 package the
# build needs is "Multi-Arch: same" (libsdl2-dev, libfreeimage-dev, libgtest-dev,
# libx11-dev and their whole closure, libc6 included), so each installs beside its amd64
# twin and nothing is removed; libpixman-1-dev is not needed at all, the benchmarks are off.
# The price: "same" needs the two architectures at one version, so apt first upgrades the
# amd64 twins that are older than the archive (on a fresh image, libc6, zlib1g, libpng16,
# libtiff6, libssl3, ... to their current bookworm point or security releases). Those are
# Debian's own updates, and the native build is unaffected by them. Should apt call an
# arm64 package uninstallable because its amd64 twin is at another version, the archive
# is between the two architectures' uploads of it: run again later. libglib2.0-0:arm64's
# postinst prints "Exec format error" for two arm64 helpers it tries to run; no test
# needs what they would have made (GIO module and schema caches).
#
# qemu-user without its recommended qemu-user-binfmt: registering binfmt handlers needs
# binfmt_misc, which a sandbox may lack, and would change how the whole machine runs
# arm64 files. The toolchain file runs every test binary through qemu-aarch64 instead.
#
#   tools/arm64/setup.sh        install what is missing, then check that it works
set -euo pipefail
. "$(dirname "$0")/../lib.sh" arm64-setup

# Host tools (amd64) and target libraries (arm64, for headers, link and run time).
host_packages=(cmake make g++-aarch64-linux-gnu qemu-user)
target_packages=(libsdl2-dev:arm64 libfreeimage-dev:arm64 libgtest-dev:arm64 libx11-dev:arm64)

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    say "enabling the arm64 architecture in dpkg"
    as_root dpkg --add-architecture arm64
    apt_update
fi
install_missing --no-recommends "${host_packages[@]}" "${target_packages[@]}"

# A check that costs a second: a C++ program built for aarch64 against the arm64 SDL2 runs
# under the emulator the way the tests will, forking as the death tests do (a child that
# hangs means the emulated loader and libc do not belong together).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
aarch64-linux-gnu-g++ -o "$work/check" "$(dirname "$0")/check.cpp" -lSDL2
version=$(timeout 60 qemu-aarch64 -L / "$work/check") || {
    say "error: the aarch64 check program failed or hung under qemu-aarch64 -L /"
    exit 1
}
say "ok: aarch64 g++ $(aarch64-linux-gnu-g++ -dumpfullversion), $(qemu-aarch64 --version | head -n1), arm64 SDL2 $version"
