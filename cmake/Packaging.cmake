# What `cmake --install` and CPack ship: tessel-pack with its installer stub and documentation.
# Native (Debian package):  bin/tessel-pack, share/tessel/{tessel-setup.exe, docs}; the stub comes
#                           from the Windows build folder (TESSEL_WIN_BUILD_DIR), and with it the
#                           preview: its helper (tessel-preview, wine.sh) and the window driver
#                           (tessel-driver.exe). Wine, Xvfb and ImageMagick, which the preview
#                           runs, are recommended.
# Windows (zip):            tessel-pack.exe, tessel-setup.exe and docs/ side by side.
# tessel-pack looks for its stub beside itself, then in ../share/tessel/.
# Packaging takes what is built; it does not build every target (tests included) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(tessel_docs ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/authoring.md)

# The stub travels stripped: symbols only make every installer bigger.
function(tessel_install_stripped_stub stub strip destination)
  install(FILES ${stub} DESTINATION ${destination}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(strip)
    install(CODE "execute_process(COMMAND \"${strip}\" --strip-all
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/tessel-setup.exe\"
                    COMMAND_ERROR_IS_FATAL ANY)")
  endif()
endfunction()

if(CMAKE_CROSSCOMPILING)
  install(TARGETS tessel_pack RUNTIME DESTINATION .)
  tessel_install_stripped_stub($<TARGET_FILE:tessel_setup> "${CMAKE_STRIP}" .)
  install(FILES ${tessel_docs} DESTINATION docs)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  install(TARGETS tessel_pack RUNTIME DESTINATION bin)
  install(FILES ${tessel_docs} DESTINATION share/tessel)
  set(tessel_stub ${TESSEL_WIN_BUILD_DIR}/src/wizard/win32/tessel-setup.exe)
  if(TESSEL_WIN_BUILD_DIR)
    find_program(TESSEL_MINGW_STRIP x86_64-w64-mingw32-strip)
    tessel_install_stripped_stub(${tessel_stub} "${TESSEL_MINGW_STRIP}" share/tessel)
    install(FILES ${TESSEL_WIN_BUILD_DIR}/tests/e2e/windows/tessel-driver.exe
            DESTINATION share/tessel PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    if(TESSEL_MINGW_STRIP)
      install(CODE "execute_process(COMMAND \"${TESSEL_MINGW_STRIP}\" --strip-all
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/tessel/tessel-driver.exe\"
                      COMMAND_ERROR_IS_FATAL ANY)")
    endif()
  endif()
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/pack/preview/tessel-preview DESTINATION share/tessel)
  install(FILES ${PROJECT_SOURCE_DIR}/scripts/lib/wine.sh DESTINATION share/tessel)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, wine64, xvfb, imagemagick, fonts-wine")
endif()

set(CPACK_PACKAGE_NAME tessel)
set(CPACK_PACKAGE_VENDOR "Tessel")
set(CPACK_PACKAGE_CONTACT "Tessel developers <tessel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Builds self-contained Windows setup wizards")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
include(CPack)
