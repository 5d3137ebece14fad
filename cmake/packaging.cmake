# Installing and packaging: `cmake --install build [--prefix P]`, and
# `cpack -G DEB` (Linux) or `cpack -G ZIP` (the Windows cross build) in the
# build directory. The version is the project's.
include(GNUInstallDirs)

set(KELM_MAINTAINER "kelm developers <kelm-dev@kelm-dic.org>")
set(KELM_HOMEPAGE https://github.com/kelm-dic/kelm)

if(WIN32)
  # The archive holds the programs and the documents side by side.
  install(TARGETS kelm kelm-dump RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/unix_docs.cmake)
  install(TARGETS kelm kelm-dump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${KELM_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md ${KELM_UNIX_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME kelm)
set(CPACK_PACKAGE_VENDOR "the kelm authors")
set(CPACK_PACKAGE_CONTACT "${KELM_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "converts one-line text dictionaries into PDIC/Unicode dictionary files")
set(CPACK_PACKAGE_HOMEPAGE_URL ${KELM_HOMEPAGE})
# Directories made for the package are rwxr-xr-x whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELM_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kelm turns a dictionary kept as one-line text (headword /// translation, in
Shift_JIS, EUC-JP, UTF-8 or UTF-16) into a binary dictionary file for the
PDIC/Unicode dictionary application; kelm-dump checks such a file and writes
its entries back as one-line text.")
# The dependencies come from the programs themselves (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)
