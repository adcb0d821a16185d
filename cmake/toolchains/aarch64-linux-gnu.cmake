# Cross-compiles for 64-bit ARM Linux with Debian's aarch64 cross compiler
# (g++-aarch64-linux-gnu). The libraries are Debian's arm64 packages installed through
# multiarch (tools/arm64/setup.sh), so they live in /usr/lib/aarch64-linux-gnu beside the
# amd64 ones, and the binaries run under qemu's user-mode emulator.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(DOTS_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER   ${DOTS_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DOTS_CROSS_TRIPLE}-g++)
# The arm64 libraries are under the host's /usr, in lib/aarch64-linux-gnu: this makes every
# find_library and find_package search those directories and never the x86_64 ones, so no
# find-root is needed (the cross compiler finds its own libc and libstdc++ by itself).
set(CMAKE_LIBRARY_ARCHITECTURE ${DOTS_CROSS_TRIPLE})
# pkg-config (the benchmarks' optional pixman) must not hand over the amd64 .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${DOTS_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

# ctest, gtest_discover_tests (which lists the tests by running the binary) and any
# add_test() whose command is a target run through qemu. The guest root is the host's:
# loader and libc both come from the multiarch libc6:arm64. With -L /usr/aarch64-linux-gnu
# the loader would be the cross one while the host's ld.so.cache hands it the multiarch
# libc.so.6: a mismatched pair, under which a forked child spins in __fork (the death
# tests) and the test that sorts on a thread of its own never ends.
find_program(DOTS_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DOTS_QEMU_AARCH64} -L /)
