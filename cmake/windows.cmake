# Windows: FreeImage (static, with libpng and zlib) from the prefix tools/windows/build-deps.sh makes.
# SDL2 comes from the same prefix; the toolchain file puts it on the search path.
if(NOT DOTS_WINDEPS_PREFIX OR NOT EXISTS "${DOTS_WINDEPS_PREFIX}/lib/cmake/FreeImage")
  message(FATAL_ERROR "DOTS_WINDEPS_PREFIX ('${DOTS_WINDEPS_PREFIX}') holds no Windows dependencies: "
                      "run tools/windows/build-deps.sh and pass the directory it prints last, e.g. "
                      "DOTS_WINDEPS_PREFIX=$(tools/windows/build-deps.sh | tail -n 1) cmake --preset windows")
endif()
find_package(FreeImage CONFIG REQUIRED)
