# Windows: FreeImage (static, with libpng and zlib) from the prefix tools/windows/build-deps.sh makes.
# SDL2 comes from the same prefix; the toolchain file puts it on the search path.
if(NOT DOTS_WINDEPS_PREFIX OR NOT EXISTS "${DOTS_WINDEPS_PREFIX}/lib/cmake/FreeImage")
  message(FATAL_ERROR "DOTS_WINDEPS_PREFIX ('${DOTS_WINDEPS_PREFIX}') holds no Windows dependencies: "
                      "run tools/windows/build-deps.sh and pass the directory it prints last, e.g. "
                      "DOTS_WINDEPS_PREFIX=$(tools/windows/build-deps.sh | tail -n 1) cmake --preset windows")
endif()
find_package(FreeImage CONFIG REQUIRED)

# Every shipped program carries the icon, a manifest (DPI aware, so that Windows draws the
# picture pixel for pixel instead of stretching it) and version information from the
# project's version, compiled by MinGW's windres.
enable_language(RC)
set(DOTS_VERSION_PARTS)
foreach(part MAJOR MINOR PATCH TWEAK)
  if(PROJECT_VERSION_${part} STREQUAL "")
    list(APPEND DOTS_VERSION_PARTS 0)
  else()
    list(APPEND DOTS_VERSION_PARTS ${PROJECT_VERSION_${part}})
  endif()
endforeach()
list(JOIN DOTS_VERSION_PARTS "," DOTS_RC_VERSION_COMMAS)
list(JOIN DOTS_VERSION_PARTS "." DOTS_VERSION_QUAD)
set(DOTS_RC_ICON "${PROJECT_SOURCE_DIR}/app/windows/dots.ico")
set(DOTS_RC_MANIFEST "${PROJECT_BINARY_DIR}/generated/dots.manifest")
configure_file("${PROJECT_SOURCE_DIR}/app/windows/dots.manifest" "${DOTS_RC_MANIFEST}" @ONLY)
function(dots_windows_resources target description)
  set(DOTS_RC_NAME ${target})
  set(DOTS_RC_DESCRIPTION "${description}")
  set(rc "${PROJECT_BINARY_DIR}/generated/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/app/windows/dots.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${DOTS_RC_ICON};${DOTS_RC_MANIFEST}")
endfunction()
