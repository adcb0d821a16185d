# The WebAssembly build (Emscripten, `cmake --preset web`): SDL2, FreeImage with libpng and
# zlib, and GoogleTest come from the prefix tools/web/build-deps.sh makes, passed as a find
# root (CMAKE_FIND_ROOT_PATH): Emscripten's toolchain file searches nowhere else. The
# repository's FindFreeImage.cmake would find the library without libpng and zlib.
find_package(FreeImage CONFIG QUIET)
if(NOT FreeImage_FOUND)
  message(FATAL_ERROR "no WebAssembly FreeImage under CMAKE_FIND_ROOT_PATH ('${CMAKE_FIND_ROOT_PATH}'): run "
                      "tools/web/build-deps.sh and pass the directory it prints last, e.g. "
                      "DOTS_WEBDEPS_PREFIX=$(tools/web/build-deps.sh | tail -n 1) cmake --preset web")
endif()

# Emscripten's toolchain makes its own library folder the install prefix, and the sheet
# search names the installed data directory: in a page, /usr/share/dots/ of the virtual file
# system rather than a folder of the machine that built it.
if(CMAKE_INSTALL_PREFIX STREQUAL EMSCRIPTEN_SYSROOT)
  set(CMAKE_INSTALL_PREFIX / CACHE PATH "Install prefix: the root of the page's file system" FORCE)
endif()

# Every object is WebAssembly SIMD code (it runs in every engine that has SIMD), so the
# compiler may vectorise the reference forms too; that never changes a result.
add_compile_options(-msimd128)
# This Emscripten's C++ library lacks some of C++20 that the code uses (std::bit_cast).
add_compile_options("SHELL:-include ${PROJECT_SOURCE_DIR}/base/web_libcxx.h")
# Memory can grow, but the programs need not: in Chromium 156 the dots_float page ran its
# sprite loop five times slower once its memory had grown from 64 MB (it needs about 90).
add_link_options(-sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=128MB)

# Programs run under Node see the real file system (NODERAWFS) and the environment they
# were started in, so they read the sheet, write their files and take DOTS_PATHS as the
# native tools do, and end with their own status. This
# Emscripten's loader would fetch() the .wasm when the runtime has fetch, which Node's
# rejects for a file: it is compiled in place instead.
set(DOTS_WEB_NODE_LINK_OPTIONS -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sWASM_ASYNC_COMPILATION=0
                                "--pre-js=${PROJECT_SOURCE_DIR}/tools/web/node_env.js")

# A page per program: dots_fixed.html, .js, .wasm and .data (the sheet, preloaded as
# assets/dot.png) in the build directory's page/ folder, from app/web/shell.html, which is
# given the program's name and its data file. A target whose OUTPUT_NAME is not its own
# sets it before this.
set(DOTS_WEB_PAGE_DIR "${PROJECT_BINARY_DIR}/page")
function(dots_web_page target)
  get_target_property(DOTS_PAGE_PROGRAM ${target} OUTPUT_NAME)
  if(NOT DOTS_PAGE_PROGRAM)
    set(DOTS_PAGE_PROGRAM ${target})
  endif()
  set(DOTS_PAGE_DATA "${DOTS_PAGE_PROGRAM}.data")
  if(ARGC GREATER 1 AND ARGV1 STREQUAL "NO_SHEET")
    set(DOTS_PAGE_DATA "")
  endif()
  set(shell "${PROJECT_BINARY_DIR}/shells/${target}.html")
  configure_file("${PROJECT_SOURCE_DIR}/app/web/shell.html" "${shell}" @ONLY)
  set_target_properties(${target} PROPERTIES SUFFIX ".html" RUNTIME_OUTPUT_DIRECTORY "${DOTS_WEB_PAGE_DIR}")
  # -sMINIFY_HTML=0: this Emscripten calls its HTML minifier wrongly and fails. The loader
  # defines a factory, createDotsProgram, each call of which is a fresh run of the program
  # (the page runs it again after Escape).
  target_link_options(${target} PRIVATE -sENVIRONMENT=web -sMINIFY_HTML=0 "--shell-file=${shell}" -sMODULARIZE=1
                                        -sEXPORT_NAME=createDotsProgram)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${shell}")
  if(DOTS_PAGE_DATA)
    target_link_options(${target} PRIVATE "--preload-file=${PROJECT_SOURCE_DIR}/assets/dot.png@/assets/dot.png")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/assets/dot.png")
  endif()
endfunction()
configure_file("${PROJECT_SOURCE_DIR}/app/web/index.html" "${DOTS_WEB_PAGE_DIR}/index.html" COPYONLY)

function(dots_web_node_program target)
  target_link_options(${target} PRIVATE ${DOTS_WEB_NODE_LINK_OPTIONS})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/tools/web/node_env.js")
endfunction()
