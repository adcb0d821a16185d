# Installing and packaging: `cmake --install`, and `cpack` for a .deb and a .tar.gz on
# Linux, a .zip from the Windows build, the site's .zip from the web build. Included from
# the top CMakeLists.txt once every program target exists.
set(CPACK_PACKAGE_NAME dots)
set(CPACK_PACKAGE_VENDOR "The dots authors")
set(CPACK_PACKAGE_CONTACT "The dots authors <dots@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Real-time point-cloud demo rendered entirely on the processor")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")

# The packages go into the build directory, wherever cpack is run from.
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}")

if(WIN32)
  # Everything at the top of the zip: the programs find assets/dot.png beside themselves.
  install(TARGETS dots_fixed dots_float dots_render RUNTIME DESTINATION .)
  if(TARGET dots_bench)
    install(TARGETS dots_bench RUNTIME DESTINATION .)
  endif()
  install(FILES assets/dot.png DESTINATION assets)
  # A short text for Windows users in place of the repository's README.
  configure_file(app/windows/README-windows.txt.in "${PROJECT_BINARY_DIR}/README-windows.txt" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/README-windows.txt" LICENSE DESTINATION .)
  # The licences of the libraries linked into the programs, gathered by build-deps.sh.
  if(EXISTS "${DOTS_WINDEPS_PREFIX}/share/licenses")
    install(DIRECTORY "${DOTS_WINDEPS_PREFIX}/share/licenses/" DESTINATION licences)
  else()
    message(WARNING "no licence texts in ${DOTS_WINDEPS_PREFIX}/share/licenses: rerun tools/windows/build-deps.sh")
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "dots-${PROJECT_VERSION}-windows-x86_64")
elseif(EMSCRIPTEN)
  # The site to host: each page with its loader, code and the sheet's data, the index, a
  # short README and the licence, all at the top of the zip.
  foreach(program dots_fixed dots_float)
    install(FILES "${DOTS_WEB_PAGE_DIR}/${program}.html" "${DOTS_WEB_PAGE_DIR}/${program}.js"
                  "${DOTS_WEB_PAGE_DIR}/${program}.wasm" "${DOTS_WEB_PAGE_DIR}/${program}.data" DESTINATION .)
  endforeach()
  configure_file(app/web/README.txt.in "${PROJECT_BINARY_DIR}/README.txt" @ONLY)
  install(FILES "${DOTS_WEB_PAGE_DIR}/index.html" "${PROJECT_BINARY_DIR}/README.txt" LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "dots-${PROJECT_VERSION}-web")
else()
  install(TARGETS dots_fixed dots_float dots_render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  if(TARGET dots_bench)
    install(TARGETS dots_bench RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  endif()
  install(FILES assets/dot.png DESTINATION "${DOTS_INSTALL_DATADIR}/assets")
  install(FILES README.md LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  # The README links its pages in docs/; their text goes beside it (the pictures stay out).
  install(DIRECTORY docs/ DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs" FILES_MATCHING PATTERN "*.md")
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  # The library packages the programs need, found by dpkg-shlibdeps (package dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
