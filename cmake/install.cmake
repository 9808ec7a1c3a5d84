# What `cmake --install` puts under the prefix, and the Debian package that
# `cpack -G DEB` makes of the same: bin/mksfx; the stubs it packs in
# libexec/corvane-sfx (the Linux stub, and the Windows stub when the windows
# preset was built); the manual pages mksfx(1) and sfxstub(1), made from the
# programs' own --help so that the two say the same.  mksfx finds its stub
# from its own folder, so the prefix may be moved.
#
# Cross-built for Windows, mksfx.exe and sfxstub.exe go side by side in bin,
# where mksfx.exe looks for its stub.
include(GNUInstallDirs)
set(SFX_STUB_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/corvane-sfx)

if(WIN32)
  install(TARGETS mksfx sfxstub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  return()
endif()

install(TARGETS mksfx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS sfxstub RUNTIME DESTINATION ${SFX_STUB_INSTALL_DIR})
set(SFX_WINDOWS_STUB ${CMAKE_SOURCE_DIR}/build/windows/bin/sfxstub.exe CACHE FILEPATH
    "The Windows stub installed beside the Linux one, when it exists (the windows preset's)")
install(FILES ${SFX_WINDOWS_STUB} DESTINATION ${SFX_STUB_INSTALL_DIR} OPTIONAL)

find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(SFX_VERSION ${PROJECT_VERSION})
foreach(page mksfx sfxstub)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1.in
                 @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/docs/man/help_to_man.py
            $<TARGET_FILE:${page}> ${CMAKE_BINARY_DIR}/man/${page}.1.in
            ${CMAKE_BINARY_DIR}/man/${page}.1
    DEPENDS ${page} ${CMAKE_BINARY_DIR}/man/${page}.1.in
            ${CMAKE_SOURCE_DIR}/docs/man/help_to_man.py
    COMMENT "Manual page ${page}(1) from ${page} --help"
    VERBATIM)
  list(APPEND sfx_man_pages ${CMAKE_BINARY_DIR}/man/${page}.1)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${sfx_man_pages})
install(FILES ${sfx_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package.  The stub loads its display, font and image libraries
# only where they are used, so they are recommended, not required.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-sfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Corvane Self-Extractor developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting ZIP installation packages (mksfx)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libx11-6, libfreetype6, libfontconfig1, libpng16-16")
include(CPack)
