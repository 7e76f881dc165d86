# The Debian package: `cpack -G DEB` in a build directory (scripts/deb-package.sh)
# makes velodial_<version>_<arch>.deb from the install rules, with its
# dependencies worked out from the programs' libraries by dpkg-shlibdeps.

set(VELODIAL_MAINTAINER "Velodial developers <dev@velodial.invalid>")

find_program(VELODIAL_GZIP gzip REQUIRED)
# Compresses `file` into `file`.gz, as Debian keeps documentation: without a
# name or a time stamp in the header (-n), so the same text gives the same
# bytes every time.
function(velodial_gzip file)
  execute_process(COMMAND ${VELODIAL_GZIP} -9nf ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of ${file} failed: ${status}")
  endif()
endfunction()

# A native package's changelog: one entry for the version being built. Its
# date follows SOURCE_DATE_EPOCH when that is set, so that a rebuild of the
# same source makes the same package.
string(TIMESTAMP VELODIAL_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
velodial_gzip(${PROJECT_BINARY_DIR}/packaging/changelog)
install(FILES packaging/debian/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION share/doc/velodial)

set(man_pages)
foreach(page velodial.1 velodial_check.1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${page} ${PROJECT_BINARY_DIR}/packaging/${page}
                 COPYONLY)
  velodial_gzip(${PROJECT_BINARY_DIR}/packaging/${page})
  list(APPEND man_pages ${PROJECT_BINARY_DIR}/packaging/${page}.gz)
endforeach()
install(FILES ${man_pages} DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velodial)
set(CPACK_PACKAGE_VENDOR "The Velodial developers")
set(CPACK_PACKAGE_CONTACT "${VELODIAL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "high-resolution cockpit overlay for ICR2 in DOSBox")
set(CPACK_PACKAGE_DESCRIPTION
    "Velodial reads the dashboard of the DOS racing game ICR2 from the pixels of the
DOSBox window and draws a high-resolution cockpit over the game's picture, with
turning needles, LCD digits, bar graphs, a shifter and warning lights, in a
transparent window that stays on top. It also turns six keys into an H-pattern
shifter, with an optional clutch key.

Run velodial --init FOLDER to copy the default configuration into a folder of
your own, then start velodial there. velodial_check checks the calibration of
the dashboard reader against a saved picture of the game.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELODIAL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
