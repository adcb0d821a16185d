# The pixman comparison, built only where pkg-config finds pixman-1.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND AND NOT EMSCRIPTEN AND NOT WIN32)  # the host's pixman is no cross-built library
  pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
endif()
if(PIXMAN_FOUND)
  add_executable(pixman_compare pixman_compare.cpp)
  target_link_libraries(pixman_compare PRIVATE dots_core PkgConfig::PIXMAN)
else()
  message(STATUS "pixman-1 not found: bench/pixman_compare is not built")
endif()
