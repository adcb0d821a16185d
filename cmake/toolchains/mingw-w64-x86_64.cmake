# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix thread model,
# package g++-mingw-w64-x86-64-posix). Dependencies come from the prefix that
# tools/windows/build-deps.sh builds; pass it as -DDOTS_WINDEPS_PREFIX=<dir>.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DOTS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${DOTS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DOTS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${DOTS_MINGW_TRIPLE}-windres)

# try_compile() projects get a fresh cache; forward the prefix to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DOTS_WINDEPS_PREFIX)
set(DOTS_WINDEPS_PREFIX "${DOTS_WINDEPS_PREFIX}" CACHE PATH
    "Prefix holding the static Windows builds of SDL2, libpng and FreeImage")

# Search only the target sysroot (mingw's zlib lives there) and our deps
# prefix for headers, libraries and packages; programs come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${DOTS_MINGW_TRIPLE})
if(DOTS_WINDEPS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${DOTS_WINDEPS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The prefix holds only static archives, but mingw's zlib package ships the
# import library libz.dll.a next to libz.a and CMake prefers .dll.a on
# Windows: make FindZLIB (and FindPNG through it) pick the archive.
set(ZLIB_USE_STATIC_LIBS ON)

# Ship a single .exe: no libgcc/libstdc++/winpthread DLLs next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
